// The thread scan of one selected service host (16 KiB stacks, 120 modules)
// in bytes of Debug.log per second, with 100 and with 200 threads. Compare
// with BareCipherAndHex of log_print_bench.cpp, run in the same binary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "log/debug_agent.h"
#include "threads/start_routine.h"
#include "threads/system_info.h"
#include "threads/thread_snapshot.h"
#include "threads/worm_threads.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"

namespace {

const uint32_t kStackBytes = 16 * 1024;
const size_t kModules = 120;

size_t DebugLogSize(winsim::Machine& machine, bool clear) {
  CDebugAgent::GetInstance()->Flush();
  size_t size = 0;
  for (const auto& file : machine.handles.All<winsim::FileHandle>()) {
    if (file->node->bytes.size() > size) size = file->node->bytes.size();
    if (clear) {
      file->node->bytes.clear();
      file->position = 0;
    }
  }
  return size;
}

void ThreadScan(benchmark::State& state) {
  winsim::Machine machine;
  machine.token.EnablePrivilege(L"SeDebugPrivilege");
  winsim::SystemOf(machine);
  CDebugAgent::GetInstance()->Open();
  CSystemInfo* system = CSystemInfo::GetInstance();
  system->QueryVersion();
  system->SetStartFrameLayout();
  DiscoverStartFrames();

  winsim::Process& host =
      machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"C:\\WINDOWS\\system32\\svchost.exe -k netsvcs");
  while (host.modules.size() < kModules)
    host.AddModule(L"C:\\WINDOWS\\system32\\module" + std::to_wstring(host.modules.size()) + L".dll", 0, 0x20000);
  // Stacks in use to their limit; every fourth word a return address into a module.
  std::vector<uint8_t> words(kStackBytes);
  for (size_t k = 0; k < kStackBytes / 4; ++k) {
    uint32_t value = k % 4 == 0 ? host.modules[k % kModules].base + 0x1000 + static_cast<uint32_t>(k)
                                : 0x0012F000u + static_cast<uint32_t>(k);
    for (int b = 0; b < 4; ++b) words[4 * k + b] = static_cast<uint8_t>(value >> (8 * b));
  }
  for (int64_t t = 0; t < state.range(0); ++t) {
    winsim::Thread& thread = host.AddThread(host.modules[t % kModules].base + 0x1000, kStackBytes);
    host.memory.Write(thread.stackLimit, words);
    thread.context.Esp = thread.stackLimit;
  }
  TakeThreadSnapshot();
  // One scan before timing: the simulated Debug.log then has its room
  // (clearing keeps it), so the figures show the scan, not a growing buffer.
  FindWormThreads(L"-k netsvcs", L"svchost.exe");
  DebugLogSize(machine, true);

  int64_t bytes = 0;
  for (auto _ : state) {
    BeginWormThreadScan();
    FindWormThreads(L"-k netsvcs", L"svchost.exe");
    bytes += static_cast<int64_t>(DebugLogSize(machine, true));
  }
  state.SetBytesProcessed(bytes);
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(ThreadScan)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
