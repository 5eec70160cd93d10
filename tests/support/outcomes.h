// Machines for whole runs of every outcome: a reported service, an engine
// that cleans it, a worm thread, a patched export, start frames unknown.
#pragma once
#include <string>

#include "hooks/hook_machine.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "threads/thread_scenarios.h"

namespace outcomes {

inline const wchar_t kEngine[] = L"C:\\work\\TestRVX.exe";
inline const wchar_t kEvilDll[] = L"C:\\Windows\\System32\\evil.dll";

// An unsigned netsvcs library, hidden and read-only: reported, and handed to the engine with Clean=1.
inline void PlantService(support::WholeRun& run) {
  scenario::Service service;
  service.name = L"Karv";
  service.serviceDll = kEvilDll;
  scenario::AddService(run.machine, service);
  run.machine.files.PutFile(kEvilDll, std::string("MZ"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

inline void InstallEngine(support::WholeRun& run) {
  run.machine.files.PutFile(kEngine, std::string("MZ"));
  winsim::Program engine;
  engine.main = [](const std::wstring&) { return 0u; };
  run.machine.processes.SetProgram(kEngine, engine);
}

// A system whose start frames are neither in the table nor to be learned.
inline void HideStartFrames(support::WholeRun& run) {
  threads_scenario::SetVersion(run.machine, threads_scenario::kWindows8);
  run.machine.processes.Self().onThreadCreated = [](winsim::Thread&) {};
}

inline winsim::Thread& PlantWormThread(support::WholeRun& run) {
  using namespace threads_scenario;
  winsim::Process& host = AddServiceHost(run.machine);
  return AddFramedThread(host, WormFrameFor(kWindows7), ReferenceFor(run.machine, kWindows7), MapPrivateCode(host));
}

inline void PatchSendto(support::WholeRun& run) {
  hooks_test::SystemLibraries libraries(run.machine);
  winsim::Process& process = libraries.AddProcess(L"C:\\WINDOWS\\system32\\spoolsv.exe", {L"ws2_32.dll"});
  hooks_test::Patch(process, libraries.Address(process, L"ws2_32.dll", "sendto"));
}

}  // namespace outcomes
