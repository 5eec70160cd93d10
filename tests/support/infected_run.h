// A whole run on a machine with one of each finding: a service behind a key
// that refuses reading, a worm thread in the netsvcs host, a patched sendto in
// another process, and a cleanup engine beside the tool that ends at once.
#pragma once
#include <cstdint>
#include <string>

#include "hooks/hook_machine.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "threads/thread_scenarios.h"

namespace support {

struct InfectedRun {
  InfectedRun() : libraries(run.machine) {
    scenario::Service service;
    service.name = L"Karv";
    service.serviceDll = L"C:\\Windows\\System32\\evil.dll";
    service.keySecurity = scenario::kReadDeniedSecurity;
    scenario::AddService(run.machine, service);
    using namespace threads_scenario;
    host = &AddServiceHost(run.machine);
    worm = &AddFramedThread(*host, WormFrameFor(kWindows7), ReferenceFor(run.machine, kWindows7),
                            MapPrivateCode(*host));
    patched = &libraries.AddProcess(L"C:\\WINDOWS\\system32\\spoolsv.exe", {L"ws2_32.dll"});
    hooks_test::Patch(*patched, libraries.Address(*patched, L"ws2_32.dll", "sendto"));
    run.machine.files.PutFile(L"C:\\work\\TestRVX.exe", std::string("MZ"));
    winsim::Program engine;
    engine.main = [](const std::wstring&) { return 0u; };
    run.machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", engine);
  }
  std::string Id(uint32_t id) const { return std::to_string(id); }

  WholeRun run;
  hooks_test::SystemLibraries libraries;
  winsim::Process* host;
  winsim::Thread* worm;
  winsim::Process* patched;
};

}  // namespace support
