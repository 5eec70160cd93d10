// The 64-bit build's service scan on 64-bit Windows: registry paths expand
// in its own, native environment, and a bare library name is found where
// the host loads it, not beside the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/core/text.h"

namespace {

// Compares whole messages, so the text passed in must carry the line's closing newline; a message
// that merely contains it does not count.
bool Contains(const std::vector<std::wstring>& messages, const std::wstring& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The environment of a 64-bit process on 64-bit Windows 7.
void Arrange64BitEnvironment(winsim::Machine& machine) {
  // In a 64-bit process ProgramFiles and ProgramW6432 agree. Under WOW64 ProgramFiles would name
  // the (x86) folder instead, which is the difference the expansion cases below depend on.
  machine.environment.Set(L"ProgramFiles", L"C:\\Program Files");
  machine.environment.Set(L"ProgramW6432", L"C:\\Program Files");
  machine.environment.Set(L"ProgramFiles(x86)", L"C:\\Program Files (x86)");
  machine.environment.Set(L"CommonProgramFiles", L"C:\\Program Files\\Common Files");
  machine.environment.Set(L"CommonProgramW6432", L"C:\\Program Files\\Common Files");
  machine.environment.Set(L"PROCESSOR_ARCHITECTURE", L"AMD64");
}

TEST(ServiceEntry64, ProgramFoldersAreTheNativeOnes) {
  struct Case {
    const wchar_t* serviceDll;
    // The path expected in the log once every variable is expanded: the second case joins two of
    // them, giving C:\Program Files\Common Files plus AMD64.dll, where a 32-bit environment would
    // give the (x86) folder and x86.dll.
    const wchar_t* checked;
  } cases[] = {
      {L"%ProgramFiles%\\Karv\\karv.dll", L"C:\\Program Files\\Karv\\karv.dll"},
      {L"%CommonProgramFiles%\\%PROCESSOR_ARCHITECTURE%.dll", L"C:\\Program Files\\Common Files\\AMD64.dll"},
      {L"%ProgramFiles(x86)%\\Karv\\karv.dll", L"C:\\Program Files (x86)\\Karv\\karv.dll"},
  };
  for (const auto& c : cases) {
    // A fresh run for each case keeps one case's log lines from satisfying the next.
    support::WholeRun run;
    Arrange64BitEnvironment(run.machine);
    scenario::Service service;
    service.name = L"Karv";
    service.serviceDll = c.serviceDll;
    scenario::AddService(run.machine, service);
    run.Run();
    EXPECT_TRUE(Contains(run.DebugMessages(), L"Service ServiceDll : " + std::wstring(c.checked) + L"\n"))
        << winsim::NarrowForReport(c.serviceDll);
  }
}

TEST(ServiceEntry64, ABareLibraryNameIsTheSystemFoldersFileAndADecoyBesideTheToolIsNeverJudged) {
  support::WholeRun run;
  Arrange64BitEnvironment(run.machine);
  scenario::Service service;
  service.name = L"Karv";
  service.serviceDll = L"rdrel.dll";
  scenario::AddService(run.machine, service);
  // The hidden attribute matches the "Hidden File" reason expected in the report below.
  run.machine.files.PutFile(L"C:\\WINDOWS\\system32\\rdrel.dll", std::string("MZ hidden"),
                            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  // The decoy has the same bare name but neither attribute, and it is signed, so the two
  // candidates differ in more than their folder.
  run.machine.files.PutFile(L"C:\\work\\rdrel.dll", std::string("MZ decoy"));
  run.machine.trust.Sign(L"C:\\work\\rdrel.dll", L"Microsoft Windows");
  run.Run();
  const std::string console = run.ConsoleBytes();
  // One unbroken match ties the reason, the service's key and the full system32 path together, so
  // a report that named the file in C:\work would fail.
  EXPECT_NE(console.find("KARVELON service found (Hidden File):\r\n\tRegistry: [" +
                         winsim::NarrowForReport(scenario::KeyPath(L"Karv")) +
                         "]\r\n\tFile: [C:\\WINDOWS\\system32\\rdrel.dll]\r\n"),
            std::string::npos)
      << console;
}

}  // namespace
