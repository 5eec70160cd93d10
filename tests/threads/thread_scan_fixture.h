// A machine brought up as the run does before its thread scan (version,
// layout, discovery, log open), and one pass of the scan over it.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "thread_scenarios.h"
#include "threads/start_routine.h"
#include "threads/system_info.h"
#include "threads/thread_snapshot.h"
#include "threads/worm_threads.h"

namespace threads_scenario {

class ThreadScanTest : public ::testing::Test {
 protected:
  winsim::Machine machine;

  ThreadScanTest() {
    support::AttachConsole(machine);
    // As the run has it after its privilege step: other users' processes open.
    machine.token.EnablePrivilege(L"SeDebugPrivilege");
  }

  // Start-up on this system; the messages it logged are not shown again.
  void StartUp(const Version& version = kWindows7) {
    SetVersion(machine, version);
    OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    info->QueryVersion();
    info->SetStartFrameLayout();
    DiscoverStartFrames();
    seen_ = DebugMessages(machine).size();
    consoleSeen_ = support::ConsoleOutput(machine).size();
  }

  // The snapshot, an emptied list and one FindWormThreads per pair.
  int Scan(const std::vector<std::pair<std::wstring, std::wstring>>& pairs = {{L"-k netsvcs", L"svchost.exe"}}) {
    TakeThreadSnapshot();
    g_WormThreadList.get().clear();
    int found = 0;
    for (const auto& pair : pairs) found |= FindWormThreads(pair.first.c_str(), pair.second.c_str());
    return found;
  }

  // Debug.log messages and console bytes since the previous call (or start-up).
  std::vector<std::wstring> NewMessages() {
    auto all = DebugMessages(machine);
    std::vector<std::wstring> fresh(all.begin() + seen_, all.end());
    seen_ = all.size();
    return fresh;
  }
  std::string NewConsole() {
    std::string all = support::ConsoleOutput(machine);
    std::string fresh = all.substr(consoleSeen_);
    consoleSeen_ = all.size();
    return fresh;
  }

  std::vector<uint32_t> WormThreads() const { return g_WormThreadList.get(); }

 private:
  size_t seen_ = 0;
  size_t consoleSeen_ = 0;
};

inline std::wstring FoundLine(uint32_t threadId, uint32_t processId) {
  return L"KARVELON thread found, ThreadId: [" + std::to_wstring(threadId) + L"] ( in process [" +
         std::to_wstring(processId) + L"])\n\n";
}

}  // namespace threads_scenario
