// The tool's log object opened on a test machine, and Debug.log read back
// as its messages.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/debug_agent.h"
#include "support/models.h"
#include "winsim/machine/machine.h"

namespace scenario {

inline void OpenLog() { ASSERT_NE(CDebugAgent::GetInstance()->Open(), 0); }

// Every message in Debug.log so far, in order.
inline std::vector<std::wstring> DebugMessages(winsim::Machine& machine) {
  CDebugAgent::GetInstance()->Flush();
  return support::DecodeDebugLog(machine, machine.files.Contents(L"C:\\work\\ZelvaneLog\\Debug.log"));
}

}  // namespace scenario
