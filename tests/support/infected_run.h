// A whole run on a machine with one of each finding: a service behind a key
// that refuses reading, a worm thread in the netsvcs host, a patched sendto in
// another process, and a cleanup engine beside the tool that ends at once
// with exit code 7.
#pragma once
#include <cstdint>
#include <cstdio>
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
    unpatched = hooks_test::EntryBytes(*patched, Sendto());
    hooks_test::Patch(*patched, Sendto());
    run.machine.files.PutFile(L"C:\\work\\TestRVX.exe", std::string("MZ"));
    winsim::Program engine;
    engine.main = [](const std::wstring&) { return 7u; };
    run.machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", engine);
  }
  std::string Id(uint32_t id) const { return std::to_string(id); }
  uint32_t Sendto() { return libraries.Address(*patched, L"ws2_32.dll", "sendto"); }
  // The image's bytes at sendto before the patch: the file's.
  std::string FileBytes() { return Hex(unpatched); }
  std::string JumpTarget() {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", Sendto() + 5 + 0x302010u);
    return text;
  }
  static std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
      out += "0123456789abcdef"[b >> 4];
      out += "0123456789abcdef"[b & 15];
    }
    return out;
  }

  WholeRun run;
  hooks_test::SystemLibraries libraries;
  winsim::Process* host;
  winsim::Thread* worm;
  winsim::Process* patched;
  std::string unpatched;
};

}  // namespace support
