// A machine brought up as the run does before its thread scan (version,
// layout, discovery, log open), and one pass of the scan over it: as a
// fixture, or one per case of a table.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "thread_scenarios.h"
#include "threads/start_routine.h"
#include "threads/system_info.h"
#include "threads/thread_snapshot.h"
#include "threads/worm_threads.h"

namespace threads_scenario {

class ScanMachine {
 public:
  winsim::Machine machine;

  ScanMachine() {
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

  // The snapshot, the scan begun, one FindWormThreads per pair and the scan
  // ended, as the run does them; whether a worm thread was found.
  int Scan(const std::vector<std::pair<std::wstring, std::wstring>>& pairs = {{L"-k netsvcs", L"svchost.exe"}}) {
    TakeThreadSnapshot();
    BeginWormThreadScan();
    int found = 0;
    for (const auto& pair : pairs) found |= FindWormThreads(pair.first.c_str(), pair.second.c_str());
    complete_ = EndWormThreadScan();
    return found;
  }
  // What the last Scan's end returned: 1 when every process it had to judge was read.
  int Complete() const { return complete_; }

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
  int complete_ = 0;
  size_t seen_ = 0;
  size_t consoleSeen_ = 0;
};

class ThreadScanTest : public ::testing::Test, public ScanMachine {};

inline std::wstring FoundLine(uint32_t threadId, uint32_t processId) {
  return L"KARVELON thread found, ThreadId: [" + std::to_wstring(threadId) + L"] ( in process [" +
         std::to_wstring(processId) + L"])\n\n";
}

}  // namespace threads_scenario
