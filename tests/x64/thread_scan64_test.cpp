// The 64-bit build's thread scan on 64-bit Windows: worm threads in a
// native 64-bit service host (a start above 4 GB, 64-bit Wine's frame,
// learned by the build itself) and in a WOW64 one (the 32-bit Wine frame,
// which the launcher hands over), found and terminated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/whole_run.h"
#include "winsim/system/system.h"

namespace {

const uint64_t kWormStart64 = 0x000000D5F0A30000;
const uint64_t kWormStart32 = 0x00A30000;
const wchar_t kHostPath[] = L"C:\\Windows\\system32\\svchost.exe";
const wchar_t kHostLine[] = L"C:\\Windows\\system32\\svchost.exe -k netsvcs";

// A service host with one thread that starts in private memory, every
// thread of it with the start frame of Wine's thread start.
winsim::Thread& AddInfectedHost(winsim::Machine& machine, winsim::ProcessKind kind, uint64_t wormStart) {
  winsim::Process& host = machine.processes.Add(kHostPath, kHostLine, kind);
  host.memory.Map(wormStart, 0x10000, PAGE_EXECUTE_READWRITE);
  winsim::Thread& worm = host.AddThread(wormStart);
  for (const auto& thread : host.threads) winsim::LayOutStartFrame(machine, *thread, winsim::StartFrames::kWine);
  return worm;
}

std::string Found(const winsim::Thread& worm) {
  return "KARVELON thread found, ThreadId: [" + std::to_string(worm.id) + "] ( in process [" +
         std::to_string(worm.ownerId) + "])\r\n";
}

TEST(ThreadScan64, WormThreadsOfBothWidthsAreFoundAndTerminated) {
  support::WholeRun run;
  winsim::Thread& native = AddInfectedHost(run.machine, winsim::ProcessKind::k64Bit, kWormStart64);
  winsim::Thread& wow64 = AddInfectedHost(run.machine, winsim::ProcessKind::kWow64, kWormStart32);
  // What the 32-bit launcher learns on 32-bit Wine threads and hands over.
  const uint64_t wineReturn = winsim::StartFrameReturn(run.machine, winsim::StartFrames::kWine, winsim::ProcessKind::kWow64);
  wchar_t frames[64];
  swprintf(frames, 64, L"v1 learned 0x%08llx 7 3", static_cast<unsigned long long>(wineReturn));
  run.machine.environment.Set(L"KARVELON_START_FRAMES32", frames);
  run.WriteOptions("[options]\r\nClean=1\r\n");

  EXPECT_EQ(run.Run(), 0);
  const std::string console = run.ConsoleBytes();
  EXPECT_NE(console.find(Found(native)), std::string::npos) << console;
  EXPECT_NE(console.find(Found(wow64)), std::string::npos) << console;
  EXPECT_TRUE(native.Ended());
  EXPECT_TRUE(wow64.Ended());
  EXPECT_EQ(run.machine.processes.terminations.size(), 2u);
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

}  // namespace
