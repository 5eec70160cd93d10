// A service host whose width the 64-bit build cannot tell (IsWow64Process
// fails on it) is not read at all: none of its threads is judged, and since
// the default pairs name it, the scan says it is incomplete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "winsim/win32.h"
#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

TEST(ThreadWidthUnknown, AHostWhoseWidthCannotBeToldIsNotReadAndTheScanIsIncomplete) {
  for (winsim::ProcessKind kind : {winsim::ProcessKind::k64Bit, winsim::ProcessKind::kWow64}) {
    support::WholeRun run;
    Host host = AddHost(run.machine, kind);
    HandOver(run.machine, WineHandOver(run.machine));
    host.process.wow64QueryError = ERROR_ACCESS_DENIED;
    run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), 3);
    const std::string console = run.ConsoleBytes();
    EXPECT_FALSE(Has(console, "KARVELON thread found")) << console;
    EXPECT_EQ(CountOf(console, kProcessesWarning), 1u) << console;
    EXPECT_FALSE(Has(console, kVerdict)) << console;
    EXPECT_THAT(run.machine.processes.terminations, testing::IsEmpty());
    // Not half-read: no header, no module line, no stack of it.
    const auto messages = run.DebugMessages();
    EXPECT_THAT(messages, testing::Not(testing::Contains(
                              testing::StartsWith(L"[" + std::to_wstring(host.process.id) + L"] ["))));
    EXPECT_THAT(messages, testing::Not(testing::Contains(
                              testing::StartsWith(L"Thread [" + std::to_wstring(host.worm.id) + L"]"))));
    EXPECT_TRUE(host.process.Running());
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
  }
}

}  // namespace
