// The tool's log object opened on a test machine, and Debug.log read back
// as its messages.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuglog/debuglog_decoder.h"
#include "log/debug_agent.h"
#include "log/rc4.h"
#include "winsim/machine.h"

namespace scenario {

inline void OpenLog() { ASSERT_NE(CDebugAgent::GetInstance()->Open(), 0); }

// Every message in Debug.log so far, in order.
inline std::vector<std::wstring> DebugMessages(winsim::Machine& machine) {
  CDebugAgent::GetInstance()->Flush();
  debuglog::Decoded decoded =
      debuglog::Decode(machine.files.Contents(L"C:\\work\\ZelvaneLog\\Debug.log"), kDebugLogKey);
  EXPECT_TRUE(decoded.ok) << decoded.problem;
  return decoded.messages;
}

}  // namespace scenario
