// The hook sweep on a machine of N processes with 100 modules each (the four
// system libraries of the sweep among them, from real PE files), and beside
// it the same checks made one at a time through the one-export interface,
// which lists the modules and reads the library file again for each check:
// what the sweep saves by keeping the listing for a visit and the files for
// the run.
#include <benchmark/benchmark.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "hooks/export_hook_check.h"
#include "hooks/hook_sweep.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/module_image.h"

namespace {

const int kModulesPerProcess = 100;

struct Library {
  const wchar_t* name;
  uint32_t base;
  std::vector<const char*> exports;
};

const Library kLibraries[] = {
    {L"ntdll.dll", 0x7C900000, {"ZwQueryInformationProcess"}},
    {L"ws2_32.dll", 0x71AB0000, {"sendto"}},
    {L"dnsapi.dll", 0x76F20000, {"DnsQuery_A", "DnsQuery_W", "DnsQuery_UTF8", "Query_Main"}},
    {L"netapi32.dll", 0x5B860000, {"NetpwPathCannonicalize"}},
};

std::wstring PathOf(const Library& library) { return std::wstring(L"C:\\WINDOWS\\system32\\") + library.name; }

// Libraries with a few hundred exports each, as system libraries have.
void PutLibraries(winsim::Machine& machine) {
  for (const Library& library : kLibraries) {
    winsim::PeImageBuilder builder(library.base);
    for (int k = 0; k < 300; ++k) builder.AddFunction("Function" + std::to_string(k), "\x8b\xff\x55\x8b\xec\xc3");
    for (const char* name : library.exports) builder.AddFunction(name, "\x8b\xff\x55\x8b\xec\xc3");
    machine.files.PutFile(PathOf(library), builder.Build());
  }
}

std::unique_ptr<winsim::Machine> MachineWith(int processes) {
  auto machine = std::make_unique<winsim::Machine>();
  PutLibraries(*machine);
  machine->token.EnablePrivilege(L"SeDebugPrivilege");
  std::vector<winsim::Process*> all{&machine->processes.Self()};
  for (int k = 0; k < processes; ++k)
    all.push_back(&machine->processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs"));
  for (winsim::Process* process : all) {
    for (const Library& library : kLibraries) winsim::MapModuleImage(*process, PathOf(library), library.base);
    for (int k = static_cast<int>(process->modules.size()); k < kModulesPerProcess; ++k)
      process->AddModule(L"C:\\Program Files\\App\\module" + std::to_wstring(k) + L".dll", 0, 0x1000);
  }
  return machine;
}

void WholeSweep(benchmark::State& state) {
  auto machine = MachineWith(static_cast<int>(state.range(0)));
  machine->console.attached = true;
  size_t named = 0;
  for (auto _ : state) {
    SweepProcessHooks(0);
    named = 0;
    for (size_t at = machine->console.output.find("Checking"); at != std::string::npos;
         at = machine->console.output.find("Checking", at + 1))
      ++named;
    machine->console.output.clear();
  }
  // Every process was named: the sweep did visit them all.
  state.counters["named"] = static_cast<double>(named);
}
// 1500: more processes than one 1024-entry list holds.
BENCHMARK(WholeSweep)->Arg(200)->Arg(400)->Arg(1500)->Unit(benchmark::kMillisecond);

void CheckPerExport(benchmark::State& state) {
  auto machine = MachineWith(static_cast<int>(state.range(0)));
  const DWORD access = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;
  std::vector<std::string> names;
  for (const Library& library : kLibraries) names.emplace_back(library.name, library.name + wcslen(library.name));
  int patched = 0;
  for (auto _ : state) {
    patched = 0;
    for (const auto& process : machine->processes.list)
      for (size_t k = 0; k < 4; ++k)
        for (const char* name : kLibraries[k].exports)
          patched += CheckExportHook(name, names[k].c_str(), 0,
                                     platform::UniqueHandle(OpenProcess(access, FALSE, process->id))) == kHookFound;
  }
  state.counters["patched"] = patched;
}
BENCHMARK(CheckPerExport)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
