// The 64-bit build reads a WOW64 service host through its 32-bit view on
// every kind of 64-bit Windows: the PEB32 from class 26 (Windows) or from a
// thread's TEB32 (Wine, which answers 1), the TEB32 from WowTebOffset or,
// where that is 0 (Windows before 7), right after the TEB64. Windows XP x64
// has no Wow64GetThreadContext: its WOW64 hosts cannot be judged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

// Windows before 7 leaves WowTebOffset 0 in every WOW64 thread's TEB64.
void ClearWowTebOffsets(winsim::Machine& machine) {
  const uint32_t zero = 0;
  for (const auto& process : machine.processes.list)
    if (process->kind == winsim::ProcessKind::kWow64)
      for (const auto& thread : process->threads) process->memory.Write(thread->teb64 + 0x180C, &zero, sizeof zero);
}

void MakeVista64(winsim::Machine& machine) {
  winsim::SystemSettings& system = winsim::SystemOf(machine);
  system.minor = 0;
  system.build = 6002;
  system.servicePack = L"Service Pack 2";
  system.servicePackMajor = 2;
}

TEST(ThreadWow64View, TheWow64HostIsSelectedByItsCommandLineAndItsWormThreadFoundOnEverySystem) {
  const struct {
    const char* system;
    std::function<void(winsim::Machine&)> arrange;
  } systems[] = {
      {"Windows 7", [](winsim::Machine&) {}},
      {"Wine", winsim::MakeWine64},
      {"Windows Vista, WowTebOffset 0",
       [](winsim::Machine& machine) {
         MakeVista64(machine);
         ClearWowTebOffsets(machine);
       }},
      {"Wine, WowTebOffset 0",
       [](winsim::Machine& machine) {
         winsim::MakeWine64(machine);
         ClearWowTebOffsets(machine);
       }},
  };
  for (const auto& system : systems) {
    support::WholeRun run;
    Host netsvcs = AddHost(run.machine, winsim::ProcessKind::kWow64);
    // Its twin of another group: only a command line read whole tells them apart.
    Host other = AddHost(run.machine, winsim::ProcessKind::kWow64, L"C:\\Windows\\system32\\svchost.exe -k LocalService");
    HandOver(run.machine, WineHandOver(run.machine));
    system.arrange(run.machine);
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), 1) << system.system;
    const std::string console = run.ConsoleBytes();
    EXPECT_TRUE(Has(console, Found(netsvcs.worm))) << system.system << "\n" << console;
    EXPECT_FALSE(Has(console, Found(other.worm))) << system.system << "\n" << console;
    EXPECT_FALSE(Has(console, "Warning")) << system.system << "\n" << console;
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << system.system;
  }
}

TEST(ThreadWow64View, OnWindowsXp64TheWow64HostIsNotJudgedAndTheScanIsIncomplete) {
  // With a native host beside it, whose worm thread is still found.
  for (bool withNativeHost : {false, true}) {
    support::WholeRun run;
    winsim::MakeWindowsXp64(run.machine);
    Host wow64 = AddHost(run.machine, winsim::ProcessKind::kWow64);
    HandOver(run.machine, WineHandOver(run.machine));
    const winsim::Thread* nativeWorm =
        withNativeHost ? &AddHost(run.machine, winsim::ProcessKind::k64Bit).worm : nullptr;
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), withNativeHost ? 1 : 3) << withNativeHost;
    const std::string console = run.ConsoleBytes();
    EXPECT_EQ(CountOf(console, kProcessesWarning), 1u) << console;
    EXPECT_FALSE(Has(console, kVerdict)) << console;
    EXPECT_FALSE(Has(console, Found(wow64.worm))) << console;
    if (nativeWorm) {
      EXPECT_TRUE(Has(console, Found(*nativeWorm))) << console;
    }
    // Nothing of it was read, so no stack of it was dumped.
    EXPECT_THAT(run.DebugMessages(), testing::Not(testing::Contains(testing::StartsWith(
                                         L"Thread [" + std::to_wstring(wow64.worm.id) + L"]"))));
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
  }
}

}  // namespace
