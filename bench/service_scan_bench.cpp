// The service scan over N netsvcs services whose libraries are unsigned and
// listed in no catalog, as every library of a stock Wine prefix is: each
// check goes from the file's own signature on to the catalog lookup. One
// iteration is the first scan of a fresh process, so what the trust check
// keeps for a run is set up inside it. "per_service" is the time per
// service; "provider_mappings" how often a catalog call had to map the
// crypto provider library into the process.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "log/debug_agent.h"
#include "services/service_registry_scan.h"
#include "winsim/machine/machine.h"

namespace {

const wchar_t kServices[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Services";

std::unique_ptr<winsim::Machine> MachineWith(int services) {
  auto machine = std::make_unique<winsim::Machine>();
  machine->files.SetCurrentDirectory(L"C:\\work");
  for (int k = 0; k < services; ++k) {
    std::wstring name = L"Svc" + std::to_wstring(k);
    std::wstring key = std::wstring(kServices) + L"\\" + name;
    std::wstring library = L"C:\\WINDOWS\\system32\\" + name + L".dll";
    machine->registry.CreateKey(key);
    machine->registry.SetString(key, L"ImagePath", L"%SystemRoot%\\System32\\svchost.exe -k netsvcs", 2);
    machine->registry.CreateKey(key + L"\\Parameters");
    machine->registry.SetString(key + L"\\Parameters", L"ServiceDll", library, 2);
    // Bytes of a small library, different for each, so that each hashes anew.
    machine->files.PutFile(library, "MZ" + std::string(2048, 'l') + std::to_string(k));
  }
  CDebugAgent::GetInstance()->Open();
  return machine;
}

void ServiceScan(benchmark::State& state) {
  const int services = static_cast<int>(state.range(0));
  size_t listed = 0;
  uint32_t mappings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = MachineWith(services);
    state.ResumeTiming();
    SuspiciousServiceList list;
    SetSuspiciousFileList(list);
    state.PauseTiming();
    listed = list.size();
    mappings = winsim::CryptoProviderMappings(*machine);
    // The process ends, and its trust resources with it.
    machine.reset();
    state.ResumeTiming();
  }
  state.counters["per_service"] =
      benchmark::Counter(services, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["provider_mappings"] = mappings;
  // Every service was judged unsigned: the scan did check them all.
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(ServiceScan)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
