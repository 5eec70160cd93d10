// The walk of the Services key on scenario machines: the records it makes,
// its Debug.log lines, its console warnings, and the machine it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_log_reader.h"
#include "support/service_entries.h"
#include "services/service_registry_scan.h"
#include "support/left_open.h"

namespace {

using scenario::AddService;
using scenario::KeyPath;
using scenario::Service;

// The default ImagePath of a Service as the check logs it: lower case, variable unexpanded.
const std::wstring kHostLine = L"Service Imagepath : %systemroot%\\system32\\svchost.exe -k netsvcs\n";

// Scan wraps SetSuspiciousFileList with the checks that hold after any run, so the tests state
// just what is special to them: the records, the log lines and the console text. A test arranges
// its services first, scans once, and then reads the list and the log, which starts empty for each
// test.
class ServiceRegistryScanTest : public ::testing::Test {
 protected:
  winsim::Machine machine;

  ServiceRegistryScanTest() {
    // The default for the tests here; the one that needs a key to stay shut replaces the token
    // after this.
    machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
    scenario::OpenLog();
  }

  // Leaves the ImagePath at its netsvcs default, so the service qualifies and the library alone
  // decides whether it is listed. `dll` may hold variables; the scan records the expanded path.
  Service Netsvcs(const std::wstring& name, const wchar_t* dll) {
    Service service;
    service.name = name;
    service.serviceDll = dll;
    return service;
  }

  // Runs the scan and checks what every run must leave: the keys' security
  // as it was, no key or other handle open but the two log files and what
  // the trust calls keep for the run, no block but the cached process owner
  // descriptor.
  int Scan(SuspiciousServiceList& list, bool keysRemoved = false) {
    auto before = machine.registry.SecuritySnapshot();
    int result = SetSuspiciousFileList(list);
    // A key deleted during the walk is missing from the second snapshot, so the two would differ
    // without any fault of the scan. The checks for open keys and handles still apply then.
    if (!keysRemoved) {
      EXPECT_TRUE(machine.registry.SecuritySnapshot() == before);
    }
    EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
    EXPECT_THAT(support::LeftOpenBeyond(machine, {winsim::DescribeFileHandle(L"C:\\work\\ZelvaneLog\\Report.log"),
                                                  winsim::DescribeFileHandle(L"C:\\work\\ZelvaneLog\\Debug.log"),
                                                  winsim::kProcessOwnerDescriptorBlock,
                                                  winsim::kCatalogAdminContextEntry, winsim::kCryptoProviderEntry}),
                testing::IsEmpty());
    return result;
  }

  // The lines the check of an examined netsvcs service with this library writes.
  static std::vector<std::wstring> ExaminedLines(const std::wstring& name, const std::wstring& dll) {
    // `dll` must be the expanded path, since that is what gets logged. The five lines fit a
    // service whose keys open without widening; a suspicious one adds a sixth, "Found suspicious
    // service", which the caller appends.
    std::wstring p = KeyPath(name);
    return {L"Check service " + p + L"\n", L"Open Key success for " + p + L"\n", kHostLine,
            L"Open Key success for " + p + L"\\Parameters\n", L"Service ServiceDll : " + dll + L"\n"};
  }
};

TEST_F(ServiceRegistryScanTest, ServicesKeyWithoutSubkeysGivesOnlyTheStartAndEndLines) {
  SuspiciousServiceList list;
  // A record from before the scan must survive it: the scan adds to the list and does not clear
  // it.
  list.push_back(SuspiciousService{HKEY_LOCAL_MACHINE, L"earlier", L"earlier.dll", 1});
  EXPECT_EQ(Scan(list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().keyPath, L"earlier");
  // The "Found n service" line is absent when there are no subkeys; it does not appear with 0.
  // Having nothing to check is a success, so the result is 1.
  EXPECT_EQ(scenario::DebugMessages(machine),
            (std::vector<std::wstring>{L"Start SetSuspiciousFileList()\n", L"End SetSuspiciousFileList()\n"}));
  EXPECT_EQ(machine.console.output, "");
}

// The console form ends in "\r\n"; Debug.log has the same sentence ending in "\n", which is why
// the tests spell it out separately there.
const char kIncompleteOnConsole[] = "Warning: some service entries could not be checked, so this scan is incomplete.\r\n";

TEST_F(ServiceRegistryScanTest, ServicesKeyThatCannotBeOpenedEndsTheScanAtOnceAndSaysItIsIncomplete) {
  AddService(machine, Netsvcs(L"Alpha", L"C:\\a.dll"));
  // SYSTEM is the owner and alone has access, so the tool's open is refused. Unlike a service's
  // own key, this one is not widened: no "need change acl" line appears. Nor is there an "End"
  // line, as the scan returns at once.
  machine.registry.SetSecurity(scenario::kServicesControl, L"O:SYD:(A;;KA;;;SY)");
  SuspiciousServiceList list;
  EXPECT_EQ(Scan(list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(scenario::DebugMessages(machine),
            (std::vector<std::wstring>{L"Start SetSuspiciousFileList()\n", L"Open ServiceKey Fail\n",
                                       L"Warning: some service entries could not be checked, so this scan is incomplete.\n"}));
  EXPECT_EQ(machine.console.output, kIncompleteOnConsole);
}

// Four services cover the outcomes side by side: suspicious and hidden, suspicious and open, not
// in the netsvcs group, and in it with a signed library. They are not added in the order in which
// they are expected.
TEST_F(ServiceRegistryScanTest, SuspiciousServicesAreRecordedInEnumerationOrderWithTheirOwnPaths) {
  Service hidden = Netsvcs(L"Beta", L"%SystemRoot%\\System32\\b.dll");
  hidden.keySecurity = scenario::kReadDeniedSecurity;
  AddService(machine, hidden);
  // Lower case on purpose: it comes before Beta when case is ignored, but would come after it in a
  // comparison by character code.
  AddService(machine, Netsvcs(L"alpha", L"C:\\Windows\\a.dll"));
  Service other = Netsvcs(L"Clean", L"C:\\Windows\\c.dll");
  other.imagePath = L"C:\\Windows\\System32\\svchost.exe -k LocalService";
  AddService(machine, other);
  AddService(machine, Netsvcs(L"Delta", L"C:\\Windows\\System32\\d.dll"));
  machine.files.PutFile(L"C:\\Windows\\System32\\d.dll", std::string("MZ"));
  machine.trust.Sign(L"C:\\Windows\\System32\\d.dll", L"Microsoft Windows");

  SuspiciousServiceList list;
  EXPECT_EQ(Scan(list), 1);
  ASSERT_EQ(list.size(), 2u);
  const SuspiciousService& first = list.front();
  const SuspiciousService& second = list.back();
  EXPECT_EQ(first.rootKey, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(first.keyPath, KeyPath(L"alpha"));
  // The check reports paths through one shared buffer, which Beta's check filled after this one.
  // The record still has to name a.dll, so it must hold its own copy.
  EXPECT_EQ(first.filePath, L"C:\\Windows\\a.dll");
  EXPECT_EQ(first.hiddenRegistry, 0);
  EXPECT_EQ(second.rootKey, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(second.keyPath, KeyPath(L"Beta"));
  EXPECT_EQ(second.filePath, L"C:\\Windows\\System32\\b.dll");
  EXPECT_EQ(second.hiddenRegistry, 1);

  // The count covers the subkeys of Services, not the suspicious ones: 4 found, 2 recorded.
  std::vector<std::wstring> expected = {L"Start SetSuspiciousFileList()\n", L"Found 4 service \n"};
  auto add = [&](const std::vector<std::wstring>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
  add(ExaminedLines(L"alpha", L"C:\\Windows\\a.dll"));
  add({L"Found suspicious service " + KeyPath(L"alpha") + L"\n"});
  add({L"Check service " + KeyPath(L"Beta") + L"\n", L"need change acl for " + KeyPath(L"Beta") + L"\n", kHostLine,
       L"Open Key success for " + KeyPath(L"Beta") + L"\\Parameters\n",
       L"Service ServiceDll : C:\\Windows\\System32\\b.dll\n",
       L"Found suspicious service " + KeyPath(L"Beta") + L"\n"});
  // Clean stops after its ImagePath, which has no netsvcs part, so there is no line for its
  // Parameters key.
  add({L"Check service " + KeyPath(L"Clean") + L"\n", L"Open Key success for " + KeyPath(L"Clean") + L"\n",
       L"Service Imagepath : c:\\windows\\system32\\svchost.exe -k localservice\n"});
  // Delta goes through the whole check, but its library is signed, so no "Found suspicious
  // service" line follows.
  add(ExaminedLines(L"Delta", L"C:\\Windows\\System32\\d.dll"));
  add({L"End SetSuspiciousFileList()\n"});
  EXPECT_EQ(scenario::DebugMessages(machine), expected);
  EXPECT_EQ(machine.console.output, "");
}

TEST_F(ServiceRegistryScanTest, KeyThatCannotBeCheckedIsReportedOnTheConsoleOnlyAndTheWalkGoesOn) {
  AddService(machine, Netsvcs(L"Broken", L"C:\\x.dll"));
  machine.registry.SetOpenError(scenario::ControlPath(L"Broken"), 1010);
  Service locked = Netsvcs(L"Locked", L"C:\\y.dll");
  // Administrators may read the security descriptor through RC but get no right to rewrite the
  // access list. Opening the key therefore takes a change of owner, and that needs the privilege
  // removed below.
  locked.keySecurity = L"O:SYG:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)";
  AddService(machine, locked);
  AddService(machine, Netsvcs(L"Later", L"C:\\z.dll"));
  machine.token = winsim::Token();  // without the take-ownership privilege Locked stays shut

  SuspiciousServiceList list;
  // One key that cannot be checked makes the whole result 0, even though the walk went on and
  // recorded Later.
  EXPECT_EQ(Scan(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().keyPath, KeyPath(L"Later"));
  // Each key on the console alone; once, at the end, the scan says it is incomplete.
  EXPECT_EQ(machine.console.output,
            std::string("The key SYSTEM\\CurrentControlSet\\Services\\Broken cannot be checked!\r\n"
                        "The key SYSTEM\\CurrentControlSet\\Services\\Locked cannot be checked!\r\n") +
                kIncompleteOnConsole);
  std::vector<std::wstring> messages = scenario::DebugMessages(machine);
  for (const auto& message : messages)
    EXPECT_EQ(message.find(L"cannot be checked"), std::wstring::npos) << "Debug.log has the key's warning";
  // Guards the index below: with fewer than two messages, size() - 2 would wrap round to a huge
  // number.
  ASSERT_GE(messages.size(), 2u);
  // The last message is the "End" line, so the warning stands just before it. It says "could not
  // be checked", which the search above for "cannot be checked" does not match.
  EXPECT_EQ(messages[messages.size() - 2], L"Warning: some service entries could not be checked, so this scan is incomplete.\n");
}

TEST_F(ServiceRegistryScanTest, NamesOfEveryLengthTheRegistryHoldsAreCheckedUnderTheirOwnPaths) {
  // 255 units is the registry's limit: key path 289 units, Parameters path 300.
  std::wstring longest(255, L'f'), prefix(225, L'g'), longer = prefix + L"tail";
  AddService(machine, Netsvcs(longest, L"C:\\f.dll"));
  // A key named like the first 225 units of another: cut there, the other's
  // path would name this trusted one, and the worm's service would escape.
  AddService(machine, Netsvcs(prefix, L"C:\\Windows\\System32\\trusted.dll"));
  machine.files.PutFile(L"C:\\Windows\\System32\\trusted.dll", std::string("MZ"));
  machine.trust.Sign(L"C:\\Windows\\System32\\trusted.dll", L"Microsoft Windows");
  // The path in front of a name has 34 units, so the prefix key's path is 259 units long and this
  // one's 263. Cut to 259, this path would equal the other, and its untrusted g.dll would never be
  // looked at.
  Service hidden = Netsvcs(longer, L"C:\\g.dll");
  hidden.parametersSecurity = scenario::kReadDeniedSecurity;
  AddService(machine, hidden);

  SuspiciousServiceList list;
  EXPECT_EQ(Scan(list), 1);
  // The two untrusted services; the one named by the prefix alone is signed for and stays out.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front().keyPath, KeyPath(longest));
  EXPECT_EQ(list.front().filePath, L"C:\\f.dll");
  EXPECT_EQ(list.back().keyPath, KeyPath(longer));
  EXPECT_EQ(list.back().hiddenRegistry, 1);
  // Confirms the premise of the test: 34 units before the name and 255 in it.
  ASSERT_EQ(KeyPath(longest).size(), 289u);

  std::vector<std::wstring> expected = {L"Start SetSuspiciousFileList()\n", L"Found 3 service \n"};
  auto add = [&](const std::vector<std::wstring>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
  add(ExaminedLines(longest, L"C:\\f.dll"));
  add({L"Found suspicious service " + KeyPath(longest) + L"\n"});
  add(ExaminedLines(prefix, L"C:\\Windows\\System32\\trusted.dll"));
  // Spelled out because ExaminedLines assumes that Parameters opens at once, while here it has to
  // be widened. The full path in each line shows that nothing was cut on the way to the log
  // either.
  add({L"Check service " + KeyPath(longer) + L"\n", L"Open Key success for " + KeyPath(longer) + L"\n", kHostLine,
       L"need change acl for " + KeyPath(longer) + L"\\Parameters\n", L"Service ServiceDll : C:\\g.dll\n",
       L"Found suspicious service " + KeyPath(longer) + L"\n", L"End SetSuspiciousFileList()\n"});
  EXPECT_EQ(scenario::DebugMessages(machine), expected);
}

TEST_F(ServiceRegistryScanTest, WalkKeepsTheCountItReadFirstAndSkipsIndexesThatVanished) {
  AddService(machine, Netsvcs(L"Alpha", L"C:\\a.dll"));
  AddService(machine, Netsvcs(L"Beta", L"C:\\b.dll"));
  AddService(machine, Netsvcs(L"Gamma", L"C:\\c.dll"));
  // Another program removes a service while the first one is being checked.
  machine.registry.onOpen = [this](const std::wstring& path) {
    if (path == scenario::ControlPath(L"Alpha") && machine.registry.KeyExists(scenario::ControlPath(L"Beta")))
      machine.registry.DeleteKey(scenario::ControlPath(L"Beta"));
  };
  SuspiciousServiceList list;
  // Passes true because Beta is gone afterwards. The empty index is not an error: the result is
  // still 1.
  EXPECT_EQ(Scan(list, true), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front().keyPath, KeyPath(L"Alpha"));
  EXPECT_EQ(list.back().keyPath, KeyPath(L"Gamma"));
  std::vector<std::wstring> messages = scenario::DebugMessages(machine);
  EXPECT_EQ(messages[1], L"Found 3 service \n");
  EXPECT_EQ(messages.back(), L"End SetSuspiciousFileList()\n");
  // 15 in all: "Start" and the count, six lines each for Alpha and Gamma, and "End". A message
  // about the vanished index would make it 16.
  EXPECT_EQ(messages.size(), 2u + 2 * 6 + 1);
}

}  // namespace
