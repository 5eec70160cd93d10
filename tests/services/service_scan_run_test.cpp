// The service scan inside a whole run of the tool on an infected machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/service_entries.h"
#include "support/whole_run.h"

namespace {

using scenario::KeyPath;

// Two entries take different paths through one scan: Hidden refuses reading and must have its
// access changed twice, on its key and on Parameters, while Broken fails to open at all. A
// security snapshot from before the run shows whether each change was undone.
TEST(ServiceScanRun, LockedEntryIsReadAndPutBackAndAnUncheckableOneIsWarnedAbout) {
  support::WholeRun run;
  scenario::Service hidden;
  hidden.name = L"Hidden";
  hidden.keySecurity = scenario::kReadDeniedSecurity;
  hidden.parametersSecurity = scenario::kOwnerReadableSecurity;
  scenario::AddService(run.machine, hidden);
  scenario::Service broken;
  broken.name = L"Broken";
  scenario::AddService(run.machine, broken);
  // Error 1010 is not an access denial, so the expected messages hold no "need change acl" line
  // for Broken. The scan moves on to Hidden, and the run still returns 0.
  run.machine.registry.SetOpenError(scenario::ControlPath(L"Broken"), 1010);
  // The Parameters key refuses WRITE_DAC and goes back to SYSTEM: the tool
  // enables the restore privilege that this needs itself.
  auto before = run.machine.registry.SecuritySnapshot();

  EXPECT_EQ(run.Run({L"-s"}), 0);

  EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == support::WithoutEventSource(before));
  EXPECT_EQ(run.machine.registry.OpenKeyCount(), 0u);
  // Only the process owner's descriptor outlives the scan.
  EXPECT_EQ(run.LeftOpen(), std::vector<std::string>{winsim::kProcessOwnerDescriptorBlock});

  std::vector<std::wstring> messages = run.DebugMessages();
  auto start = std::find(messages.begin(), messages.end(), L"Start SetSuspiciousFileList()\n");
  auto end = std::find(messages.begin(), messages.end(), L"End SetSuspiciousFileList()\n");
  // These must stop the test, since a missing end line would make end + 1 below step past the
  // vector's end.
  ASSERT_NE(start, messages.end());
  ASSERT_NE(end, messages.end());
  std::wstring p = KeyPath(L"Hidden"), q = p + L"\\Parameters", b = KeyPath(L"Broken");
  // The range is half-open, so end + 1 keeps the closing line. Order and count must match exactly:
  // Broken comes first although it was added second, and it counts among the 2 services found.
  EXPECT_EQ(std::vector<std::wstring>(start, end + 1),
            (std::vector<std::wstring>{
                L"Start SetSuspiciousFileList()\n", L"Found 2 service \n", L"Check service " + b + L"\n",
                L"Open key error for " + b + L", Code : 1010\n", L"Check service " + p + L"\n",
                L"need change acl for " + p + L"\n",
                L"Service Imagepath : %systemroot%\\system32\\svchost.exe -k netsvcs\n",
                L"need change acl for " + q + L"\n",
                L"Service ServiceDll : C:\\Windows\\System32\\evil.dll\n", L"Found suspicious service " + p + L"\n",
                L"Warning: some service entries could not be checked, so this scan is incomplete.\n", L"End SetSuspiciousFileList()\n"}));
}

TEST(ServiceScanRun, WarningGoesToTheConsoleOnly) {
  support::WholeRun run;
  scenario::Service broken;
  broken.name = L"Broken";
  scenario::AddService(run.machine, broken);
  run.machine.registry.SetOpenError(scenario::ControlPath(L"Broken"), 1010);
  EXPECT_EQ(run.Run(), 0);
  std::string warning = "The key SYSTEM\\CurrentControlSet\\Services\\Broken cannot be checked!\r\n";
  // Position 0 means the console output starts with this text, so anything printed earlier fails
  // the test.
  EXPECT_EQ(run.ConsoleBytes().find("Scanning, please wait...\r\n\r\n" + warning), 0u) << run.ConsoleBytes();
  EXPECT_EQ(run.ReportText().find(L"cannot be checked"), std::wstring::npos);
  // The summary warning in the debug messages says "could not be checked", which this fragment
  // does not match.
  for (const auto& message : run.DebugMessages()) EXPECT_EQ(message.find(L"cannot be checked"), std::wstring::npos);
}

}  // namespace
