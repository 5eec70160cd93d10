// A service host whose module list the 64-bit build cannot read whole is
// left alone: none of its threads is judged or terminated, and the scan
// says it is incomplete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "winsim/win32.h"
#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

TEST(ThreadModuleList64, AHostWhoseModulesCannotBeListedIsLeftAloneAndTheScanIsIncomplete) {
  struct Case {
    const char* what;
    winsim::ProcessKind kind;
    uint32_t error, needed;  // of every EnumProcessModules(Ex) call
  };
  const Case cases[] = {
      {"native, the listing fails", winsim::ProcessKind::k64Bit, ERROR_NOACCESS, 0},
      {"native, it fails again with more room", winsim::ProcessKind::k64Bit, ERROR_PARTIAL_COPY, 0x800},
      {"WOW64, the listing fails", winsim::ProcessKind::kWow64, ERROR_PARTIAL_COPY, 0},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    Host host = AddHost(run.machine, c.kind);
    HandOver(run.machine, WineHandOver(run.machine));
    host.process.enumModulesFailure = {c.error, c.needed};
    run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), 3) << c.what;
    const std::string console = run.ConsoleBytes();
    EXPECT_FALSE(Has(console, "KARVELON thread found")) << c.what << "\n" << console;
    EXPECT_EQ(CountOf(console, kProcessesWarning), 1u) << c.what << "\n" << console;
    EXPECT_FALSE(Has(console, kVerdict)) << c.what << "\n" << console;
    EXPECT_THAT(run.machine.processes.terminations, testing::IsEmpty()) << c.what;
    const auto messages = run.DebugMessages();
    EXPECT_TRUE(HasRun(messages, {L"[" + std::to_wstring(host.process.id) + L"] [" + host.process.imagePath + L"]...\n",
                                  L"\tThe module list cannot be read, so no thread of this process is judged.\n"}))
        << c.what;
    // No thread of it was looked at.
    EXPECT_THAT(messages, testing::Not(testing::Contains(testing::StartsWith(
                              L"Thread [" + std::to_wstring(host.worm.id) + L"]"))))
        << c.what;
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << c.what;
  }
}

}  // namespace
