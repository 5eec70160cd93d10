// Clean=1 with reported libraries and an engine that does not start: one
// warning that names the engine, why, and how many libraries stay as they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/service_entries.h"
#include "support/whole_run.h"

namespace {

using testing::HasSubstr;

const wchar_t kEngine[] = L"C:\\work\\TestRVX.exe";

void PlantServices(support::WholeRun& run, int count) {
  static const wchar_t* const kLibraries[] = {L"C:\\Windows\\System32\\evil0.dll", L"C:\\Windows\\System32\\evil1.dll"};
  for (int k = 0; k < count; ++k) {
    scenario::Service service;
    service.name = L"Karv" + std::to_wstring(k);
    service.serviceDll = kLibraries[k];
    service.keySecurity = scenario::kReadDeniedSecurity;
    scenario::AddService(run.machine, service);
  }
}

void InstallEngine(support::WholeRun& run) {
  run.machine.files.PutFile(kEngine, std::string("MZ"));
  winsim::Program engine;
  engine.main = [](const std::wstring&) { return 0u; };
  run.machine.processes.SetProgram(kEngine, engine);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST(EngineWarning, AnEngineThatDoesNotStartIsWarnedOnceWithItsPathAndError) {
  struct {
    const char* what;
    int services;
    std::function<void(support::WholeRun&)> arrange;
    std::string warning;  // empty: none
  } cases[] = {
      {"no engine", 1, [](support::WholeRun&) {},
       "Warning: the cleanup engine could not be started (C:\\work\\TestRVX.exe [2]), so 1 reported library was "
       "not cleaned."},
      {"no engine, two libraries", 2, [](support::WholeRun&) {},
       "Warning: the cleanup engine could not be started (C:\\work\\TestRVX.exe [2]), so 2 reported libraries were "
       "not cleaned."},
      {"a folder of the engine's name", 1,
       [](support::WholeRun& r) { r.machine.files.CreateDirectories(kEngine); },
       "Warning: the cleanup engine could not be started (C:\\work\\TestRVX.exe [5]), so 1 reported library was "
       "not cleaned."},
      {"the engine started", 2, InstallEngine, ""},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    PlantServices(run, c.services);
    c.arrange(run);
    run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");
    EXPECT_EQ(run.Run(), c.warning.empty() ? 2 : 1) << c.what;
    std::string console = run.ConsoleBytes();
    std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
    if (c.warning.empty()) {
      EXPECT_THAT(console, testing::Not(HasSubstr("cleanup engine"))) << c.what;
      EXPECT_THAT(summary, HasSubstr("\"warnings\": [],")) << c.what;
      continue;
    }
    // After the findings, before the sweep.
    EXPECT_EQ(Count(console, c.warning), 1u) << c.what;
    EXPECT_THAT(console, HasSubstr("]\r\n\r\n" + c.warning + "\r\n" + support::ToolSweepLine())) << c.what;
    std::string escaped = c.warning;
    for (size_t at = escaped.find('\\'); at != std::string::npos; at = escaped.find('\\', at + 2))
      escaped.insert(at, 1, '\\');
    EXPECT_THAT(summary, HasSubstr("  \"warnings\": [\n    \"" + escaped + "\"\n  ],\n")) << c.what;
    EXPECT_THAT(summary, HasSubstr("\"verdict\": \"infected\"")) << c.what;
    auto messages = run.DebugMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         std::wstring(c.warning.begin(), c.warning.end()) + L"\n"),
              1)
        << c.what;
  }
}

}  // namespace
