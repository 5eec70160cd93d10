// The 64-bit build terminates a listed thread only while its id still names
// the thread the scan found: the same process and the same start address,
// all 64 bits of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "winsim/processes/process_layout.h"
#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

TEST(ThreadTermination64, AListedIdThatNowNamesAnotherThreadIsNotTerminated) {
  struct Case {
    const char* what;
    winsim::ProcessKind kind;  // of the host the worm thread was found in
    bool sameProcess;          // whether the id now names a thread of that host
    uint64_t startShift;       // the new thread's start above the worm thread's
  };
  const Case cases[] = {
      {"a thread of another process, same start", winsim::ProcessKind::k64Bit, false, 0},
      {"a thread of its host starting 4 GB higher", winsim::ProcessKind::k64Bit, true, 0x100000000},
      {"a thread of another WOW64 process, same start", winsim::ProcessKind::kWow64, false, 0},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    Host host = AddHost(run.machine, c.kind);
    HandOver(run.machine, WineHandOver(run.machine));
    winsim::Process& other = run.machine.processes.Add(L"C:\\Windows\\system32\\spoolsv.exe", L"spoolsv.exe", c.kind);
    run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");
    // Once cleaning has begun, the worm thread ends and its id goes to another thread.
    winsim::Thread* successor = nullptr;
    winsim::Thread& worm = host.worm;
    host.worm.onOpen = [&](uint32_t) {
      if (!Has(run.ConsoleBytes(), "Start clean...") || successor) return;
      worm.End(0);
      successor = &winsim::AddThreadWithId(c.sameProcess ? host.process : other, worm.id,
                                           worm.startAddress + c.startShift);
    };

    EXPECT_EQ(run.Run(), 1) << c.what;
    ASSERT_NE(successor, nullptr) << c.what;
    const std::string console = run.ConsoleBytes();
    const std::string id = std::to_string(worm.id);
    EXPECT_TRUE(Has(console, Found(worm))) << c.what << "\n" << console;
    EXPECT_TRUE(Has(console, "Terminate thread [" + id + "] failed\r\n")) << c.what << "\n" << console;
    EXPECT_THAT(run.DebugMessages(),
                testing::Contains(L"Thread [" + std::to_wstring(worm.id) + L"] is no longer the thread found in process [" +
                                  std::to_wstring(host.process.id) + L"], so it was not terminated.\n"))
        << c.what;
    EXPECT_FALSE(successor->Ended()) << c.what;
    EXPECT_THAT(run.machine.processes.terminations, testing::IsEmpty()) << c.what;
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << c.what;
  }
}

}  // namespace
