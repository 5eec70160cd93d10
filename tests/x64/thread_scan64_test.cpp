// The 64-bit build's thread scan on 64-bit Windows: worm threads in a
// native 64-bit service host (a start above 4 GB, 64-bit Wine's frame,
// learned by the build itself) and in a WOW64 one (the 32-bit Wine frame,
// which the launcher hands over), found and terminated, with each host's
// modules and stacks logged in its own width.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

struct BothHosts : ::testing::Test {
  support::WholeRun run;
  Host native = AddHost(run.machine, winsim::ProcessKind::k64Bit);
  Host wow64 = AddHost(run.machine, winsim::ProcessKind::kWow64);

  BothHosts() { HandOver(run.machine, WineHandOver(run.machine)); }
};

TEST_F(BothHosts, OnlyTheWormThreadsAreFoundAndTerminated) {
  run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");

  EXPECT_EQ(run.Run(), 2);
  const std::string console = run.ConsoleBytes();
  EXPECT_EQ(CountOf(console, "KARVELON thread found"), 2u) << console;
  EXPECT_TRUE(Has(console, Found(native.worm))) << console;
  EXPECT_TRUE(Has(console, Found(wow64.worm))) << console;
  EXPECT_TRUE(Has(console, "Terminate thread [" + std::to_string(native.worm.id) + "] success\r\n")) << console;
  EXPECT_TRUE(Has(console, "Terminate thread [" + std::to_string(wow64.worm.id) + "] success\r\n")) << console;
  EXPECT_FALSE(Has(console, "Warning")) << console;
  // Only the worm threads ended; their hosts and every other thread run on.
  ASSERT_EQ(run.machine.processes.terminations.size(), 2u);
  EXPECT_EQ(run.machine.processes.terminations[0].threadId, native.worm.id);
  EXPECT_EQ(run.machine.processes.terminations[1].threadId, wow64.worm.id);
  for (const Host* host : {&native, &wow64}) {
    EXPECT_TRUE(host->worm.Ended());
    EXPECT_FALSE(host->ordinary.Ended());
    EXPECT_FALSE(host->process.MainThread().Ended());
    EXPECT_TRUE(host->process.Running());
  }
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

// The module lines that follow a host's header line, in the host's width.
std::vector<std::wstring> ModuleLines(const winsim::Process& host, int baseDigits) {
  std::vector<std::wstring> lines = {L"[" + std::to_wstring(host.id) + L"] [" + host.imagePath + L"]...\n"};
  for (const winsim::Module& module : host.modules)
    if (!module.wow64Side)
      lines.push_back(L"\t[" + module.path + L"] [" + Hex(module.base, baseDigits) + L"] [" + Hex(module.size, 8) +
                      L"]\n");
  return lines;
}

TEST_F(BothHosts, DebugLogShowsEachHostInItsOwnWidth) {
  EXPECT_EQ(run.Run(), 0);
  const std::vector<std::wstring> messages = run.DebugMessages();
  const std::wstring id64 = std::to_wstring(native.worm.id), id32 = std::to_wstring(wow64.worm.id);

  // The frame of the build's own 64-bit threads, in 16 digits.
  EXPECT_THAT(messages, testing::Contains(L"Start frames learned: return 0x" +
                                          Hex(winsim::ThreadStartReturn(run.machine, winsim::ProcessKind::k64Bit), 16) +
                                          L" at depth 57, start address at depth 4\n"));

  // The native host: modules above 4 GB, the stack in 16-digit words; the
  // start address (4 words below the base) in no module, the
  // kernel32.dll return 57 words below it named.
  EXPECT_TRUE(HasRun(messages, ModuleLines(native.process, 16)));
  const winsim::Thread& worm64 = native.worm;
  EXPECT_THAT(messages, testing::Contains(L"Thread [" + id64 + L"], rsp: [" + Hex(worm64.context64.Rsp, 16) +
                                          L"], stack base: [" + Hex(worm64.stackBase, 16) + L"]\n"));
  EXPECT_TRUE(HasRun(messages, {Hex(worm64.stackBase - 32, 16) + L"\t" + Hex(worm64.startAddress, 16), L"\n"}));
  EXPECT_TRUE(HasRun(messages, {Hex(worm64.stackBase - 57 * 8, 16) + L"\t" +
                                    Hex(winsim::ThreadStartReturn(run.machine, winsim::ProcessKind::k64Bit), 16),
                                L"\tC:\\WINDOWS\\system32\\kernel32.dll", L"\n"}));

  // The WOW64 host: its 32-bit modules alone, the stack in 8-digit words.
  EXPECT_TRUE(HasRun(messages, ModuleLines(wow64.process, 8)));
  const winsim::Thread& worm32 = wow64.worm;
  EXPECT_THAT(messages, testing::Contains(L"Thread [" + id32 + L"], esp: [" + Hex(worm32.context.Esp, 8) +
                                          L"], stack base: [" + Hex(worm32.stackBase, 8) + L"]\n"));
  EXPECT_TRUE(HasRun(messages, {Hex(worm32.stackBase - 12, 8) + L"\t" + Hex(worm32.startAddress, 8), L"\n"}));
  EXPECT_TRUE(HasRun(messages, {Hex(worm32.stackBase - 28, 8) + L"\t" +
                                    Hex(winsim::StartFrameReturn(run.machine, winsim::StartFrames::kWine,
                                                                 winsim::ProcessKind::kWow64),
                                        8),
                                L"\tC:\\WINDOWS\\SysWOW64\\ntdll.dll", L"\n"}));
}

}  // namespace
