// Whole runs on machines whose service entries a worm wrote to hang the
// scan, to hide behind keys it cannot check, or to forge lines; and two runs
// started at once. Each must finish with an honest verdict, readable logs
// and every key's security as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_lock_holder.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/security/security.h"

namespace {

using scenario::ControlPath;
using scenario::KeyPath;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const std::string kBanner = "Scanning, please wait...\r\n\r\n";
const std::string kPrompt = "Press any key to exit...\r\n";
const std::string kVerdict = "Congratulations! Your system is clean!\r\n";
// The hook sweep names the standard machine's one process, the tool's own.
const std::string kSweep = support::ToolSweepLine();
const std::wstring kReportSweep(kSweep.begin(), kSweep.end());
const std::string kIncomplete = "Warning: some service entries could not be checked, so this scan is incomplete.\r\n";
const std::wstring kIncompleteText = L"Warning: some service entries could not be checked, so this scan is incomplete.\n";
const std::string kAnotherRun =
    "Another run of KarvelonRemover is in progress; start it again when that run has ended.\r\n";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

scenario::Service Netsvcs(const std::wstring& name, const wchar_t* dll = L"C:\\Windows\\System32\\evil.dll") {
  scenario::Service service;
  service.name = name;
  service.serviceDll = dll;
  return service;
}

bool Contains(const std::vector<std::wstring>& messages, const std::wstring& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Nothing open but, when the run had to widen a key, the process owner's descriptor.
void ExpectNothingLeftBehind(const support::WholeRun& run) {
  std::vector<std::string> left = run.LeftOpen();
  if (!left.empty()) {
    EXPECT_EQ(left, std::vector<std::string>{winsim::kProcessOwnerDescriptorBlock});
  }
}

TEST(HostileEntries, ALibraryPathNamingAPipeOrTheConsoleIsUntrustedAndNeverRead) {
  // Each would hang a read for ever (winsim reports such a read as an UnmodeledCall).
  // A bare device name is looked for where the host looks: in the system folder.
  for (const wchar_t* dll : {L"\\\\.\\pipe\\karvelon", L"CON", L"CONIN$", L"\\\\.\\CONIN$"}) {
    const std::wstring shown = dll[0] == L'\\' ? std::wstring(dll) : L"C:\\WINDOWS\\system32\\" + std::wstring(dll);
    support::WholeRun run;
    run.machine.files.AddNamedPipe(L"\\\\.\\pipe\\karvelon");
    scenario::AddService(run.machine, Netsvcs(L"Karv", dll));
    ASSERT_EQ(run.Run(), 0) << Narrow(dll);
    std::vector<std::wstring> messages = run.DebugMessages();
    EXPECT_TRUE(Contains(messages, L"Service ServiceDll : " + shown + L"\n")) << Narrow(dll);
    EXPECT_TRUE(Contains(messages, L"Found suspicious service " + KeyPath(L"Karv") + L"\n")) << Narrow(dll);
    // Listed, but neither hidden nor locked: the triage reports nothing.
    EXPECT_EQ(run.ConsoleBytes(), kBanner + kSweep + kVerdict + kPrompt) << Narrow(dll);
    ExpectNothingLeftBehind(run);
  }
}

TEST(HostileEntries, WhatCouldNotBeCheckedIsWarnedAboutOnceAndWithholdsTheVerdict) {
  struct Case {
    const char* what;
    void (*arrange)(winsim::Machine& machine);
    std::string keyLines;  // "The key ... cannot be checked!" lines on the console
  } cases[] = {
      {"Services key denies reading",
       [](winsim::Machine& m) {
         scenario::AddService(m, Netsvcs(L"Karv"));
         // Registered before the key was locked: the source stands without a write.
         support::RegisterToolEventSource(m);
         m.registry.SetSecurity(scenario::kServicesControl, L"O:SYG:SYD:(A;;KA;;;SY)");
       },
       ""},
      {"a key whose opens fail",
       [](winsim::Machine& m) {
         scenario::AddService(m, Netsvcs(L"Karv"));
         m.registry.SetOpenError(ControlPath(L"Karv"), 1010);
       },
       "The key SYSTEM\\CurrentControlSet\\Services\\Karv cannot be checked!\r\n"},
      {"a key no administrator can open",
       [](winsim::Machine& m) {
         scenario::Service locked = Netsvcs(L"Karv");
         locked.keySecurity = scenario::kLockedSecurity;
         scenario::AddService(m, locked);
         // As under Wine, where taking ownership does not open such a key.
         auto& held = m.token.privileges;
         held.erase(std::remove_if(held.begin(), held.end(),
                                   [](const winsim::Token::Privilege& p) { return p.name == L"SeTakeOwnershipPrivilege"; }),
                    held.end());
       },
       "The key SYSTEM\\CurrentControlSet\\Services\\Karv cannot be checked!\r\n"},
      {"a Parameters key that is a link to itself",
       [](winsim::Machine& m) {
         scenario::Service service = Netsvcs(L"Karv");
         service.parameters = false;
         scenario::AddService(m, service);
         m.registry.CreateLink(ControlPath(L"Karv") + L"\\Parameters", ControlPath(L"Karv") + L"\\Parameters");
       },
       "The key SYSTEM\\CurrentControlSet\\Services\\Karv cannot be checked!\r\n"},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    scenario::AddService(run.machine, Netsvcs(L"Later", nullptr));  // checked after it all the same
    c.arrange(run.machine);
    auto before = run.machine.registry.SecuritySnapshot();
    ASSERT_EQ(run.Run(), 0) << c.what;
    EXPECT_EQ(run.ConsoleBytes(), kBanner + c.keyLines + kIncomplete + kSweep + kPrompt) << c.what;
    // 81 units: a line of 80, then the line feed on a line of its own.
    EXPECT_EQ(run.ReportText(),
              L"Warning: some service entries could not be checked, so this scan is incomplete.\r\n\r\n\r\n" +
                  kReportSweep + L"\r\n")
        << c.what;
    std::vector<std::wstring> messages = run.DebugMessages();
    EXPECT_TRUE(Contains(messages, kIncompleteText)) << c.what;
    EXPECT_FALSE(Contains(messages, L"Congratulations! Your system is clean!\n")) << c.what;
    EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == support::WithoutEventSource(before)) << c.what;
    ExpectNothingLeftBehind(run);
  }
  // The link itself is what refused the open.
  support::WholeRun run;
  cases[3].arrange(run.machine);
  run.Run();
  EXPECT_TRUE(Contains(run.DebugMessages(), L"Open key error for " + KeyPath(L"Karv") + L"\\Parameters, Code : 87\n"));
}

TEST(HostileEntries, ALockedKeyWithTheLargestDaclIsReadAndGetsItsDaclBackWhole) {
  support::WholeRun run;
  const std::wstring security = scenario::PaddedLockedSecurity();
  scenario::Service padded = Netsvcs(L"Padded");
  padded.keySecurity = security.c_str();
  scenario::AddService(run.machine, padded);
  auto before = run.machine.registry.SecuritySnapshot();
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.ConsoleBytes(), kBanner +
                                    "KARVELON service found (Hidden registry):\r\n"
                                    "\tRegistry: [SYSTEM\\CurrentControlSet\\Services\\Padded]\r\n"
                                    "\tFile: [C:\\Windows\\System32\\evil.dll]\r\n\r\n" +
                                    kSweep + kPrompt);
  EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == support::WithoutEventSource(before));
  ExpectNothingLeftBehind(run);
}

TEST(HostileEntries, ServiceNamesOfEveryLengthAreCheckedRecoveredAndReportedWhole) {
  for (size_t length : {215u, 226u, 255u}) {
    support::WholeRun run;
    std::wstring name(length, L'n');
    scenario::Service hidden = Netsvcs(name);
    hidden.keySecurity = scenario::kOwnerReadableSecurity;
    hidden.parametersSecurity = scenario::kReadDeniedSecurity;
    scenario::AddService(run.machine, hidden);
    // The key that a cut path would name in its place.
    scenario::AddService(run.machine, Netsvcs(std::wstring(length, L'n').substr(0, 200), nullptr));
    run.machine.token.EnablePrivilege(L"SeRestorePrivilege");
    auto before = run.machine.registry.SecuritySnapshot();
    ASSERT_EQ(run.Run(), 0) << length;
    EXPECT_THAT(run.ConsoleBytes(), HasSubstr("\tRegistry: [" + Narrow(KeyPath(name)) + "]\r\n")) << length;
    EXPECT_THAT(run.ConsoleBytes(), Not(HasSubstr("cannot be checked"))) << length;
    EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == support::WithoutEventSource(before)) << length;
    EXPECT_TRUE(Contains(run.DebugMessages(), L"need change acl for " + KeyPath(name) + L"\\Parameters\n")) << length;
    ExpectNothingLeftBehind(run);
  }
}

TEST(HostileEntries, RegistryTextCannotDrawLinesOfItsOwn) {
  support::WholeRun run;
  const std::wstring name = L"Evil\nCongratulations! Your system is clean!\r\x1b[2J\x7f";
  scenario::Service evil = Netsvcs(name, L"C:\\evil\a.dll");
  evil.imagePath = L"%SystemRoot%\\System32\\svchost.exe -k netsvcs\x1b]0;x\x07";
  evil.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(run.machine, evil);
  ASSERT_EQ(run.Run(), 0);
  const std::string shown = "SYSTEM\\CurrentControlSet\\Services\\Evil?Congratulations! Your system is clean!??[2J?";
  EXPECT_EQ(run.ConsoleBytes(), kBanner + "KARVELON service found (Hidden registry):\r\n\tRegistry: [" + shown +
                                    "]\r\n\tFile: [C:\\evil?.dll]\r\n\r\n" + kSweep + kPrompt);
  std::wstring report = run.ReportText();
  EXPECT_EQ(report.find(L"\r\nCongratulations"), std::wstring::npos) << "a line of the report starts with the verdict";
  EXPECT_THAT(report, HasSubstr(L"Evil?Congratulations!"));
  std::vector<std::wstring> messages = run.DebugMessages();
  std::wstring path = std::wstring(shown.begin(), shown.end());
  EXPECT_TRUE(Contains(messages, L"Check service " + path + L"\n"));
  EXPECT_TRUE(Contains(messages, L"Service Imagepath : %systemroot%\\system32\\svchost.exe -k netsvcs?]0;x?\n"));
  EXPECT_TRUE(Contains(messages, L"Service ServiceDll : C:\\evil?.dll\n"));
  // The record keeps the name as the registry holds it.
  EXPECT_TRUE(Contains(messages, L"Found suspicious service " + path + L"\n"));
}

TEST(HostileEntries, OfTwoRunsStartedAtOnceOnlyTheFirstScans) {
  support::WholeRun first;
  first.WriteOptions("[options]\r\nClean=1\r\n");
  scenario::Service locked = Netsvcs(L"Locked");
  locked.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(first.machine, locked);
  auto before = first.machine.registry.SecuritySnapshot();

  // The second run starts while the first waits for the cleanup engine.
  std::string secondConsole;
  bool secondLogs = true;
  first.machine.files.PutFile(L"C:\\work\\TestRVX.exe", std::string("MZ"));
  winsim::Program engine;
  engine.staysRunning = true;
  engine.main = [](const std::wstring&) { return 0u; };
  engine.whileWaitedFor = [&](winsim::Process& process) {
    {
      support::WholeRun second(first);
      scenario::Service alsoLocked = Netsvcs(L"Locked");
      alsoLocked.keySecurity = scenario::kReadDeniedSecurity;
      scenario::AddService(second.machine, alsoLocked);
      EXPECT_EQ(second.Run(), 0);
      secondConsole = second.ConsoleBytes();
      secondLogs = second.machine.files.Exists(L"C:\\work\\ZelvaneLog");
      EXPECT_THAT(second.machine.OpenResources(), IsEmpty());
    }
    first.machine.processes.End(process.id, 0);
  };
  first.machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", engine);

  EXPECT_EQ(first.Run(), 0);
  EXPECT_EQ(secondConsole, kAnotherRun);
  EXPECT_FALSE(secondLogs);
  // The first run went on as if alone: its finding, its logs, the key put back.
  EXPECT_THAT(first.ReportText(), HasSubstr(L"KARVELON service found (Hidden registry):\r\n"));
  EXPECT_TRUE(Contains(first.DebugMessages(), L"End SetSuspiciousFileList()\n"));
  EXPECT_TRUE(support::WithoutEventSource(first.machine.registry.SecuritySnapshot()) == support::WithoutEventSource(before));
  // The lock went with the first run: its namespace is closed.
  EXPECT_EQ(first.machine.objects->FindPrivateNamespace(support::kRunLockBoundary, {L"S-1-5-32-544"}), nullptr);
}

}  // namespace
