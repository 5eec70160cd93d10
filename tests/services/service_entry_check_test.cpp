// The check of one service entry on scenario machines: its result, its
// flags, the library path it leaves, and the keys' security afterwards.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "services/service_entry_check.h"
#include "debug_log_reader.h"
#include "winsim/core/text.h"
#include "support/service_entries.h"
#include "services/process_owner.h"
#include "trust/service_dll_path.h"
#include "winsim/system/system.h"

namespace {

using scenario::AddService;
using scenario::Service;

// What one call of CheckServiceKey gave. result is 1 when the check came to an answer and 0 when
// the entry could not be examined: a missing key gives 1, a key that fails to open with code 1010
// gives 0. filePath is a copy of the text, so it stays valid whatever a later check does to the
// buffer it came from.
struct Outcome {
  int result;
  int hiddenRegistry;
  int suspicious;
  std::wstring filePath;  // "<unset>" when the check left the pointer alone
};

// A test adds services to the machine, calls Check by service name, and compares the Outcome and
// the lines from NewMessages. Check also holds the rule common to its callers: the keys' security
// and the counts of handles and blocks are the same after a check as before it.
class ServiceEntryCheckTest : public ::testing::Test {
 protected:
  winsim::Machine machine;

  ServiceEntryCheckTest() {
    machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
    scenario::OpenLog();
    // The process owner's descriptor is kept for the run; fetched here, it
    // makes every block a check leaves behind show.
    PSID owner = nullptr;
    GetProcessOwnerSid(&owner);
  }

  // Messages written since the previous call.
  std::vector<std::wstring> NewMessages() {
    // The whole log is decoded on each call and seen_ marks how much was handed out before: with 5
    // messages seen and 8 in the log, the last 3 come back. A call whose result is dropped just
    // moves the mark forward.
    std::vector<std::wstring> all = scenario::DebugMessages(machine);
    std::vector<std::wstring> fresh(all.begin() + seen_, all.end());
    seen_ = all.size();
    return fresh;
  }

  // Every key's security as text, for readable differences.
  std::map<std::wstring, std::wstring> Security() {
    std::map<std::wstring, std::wstring> out;
    for (const auto& entry : machine.registry.SecuritySnapshot())
      out[entry.first] = machine.registry.Security(entry.first);
    return out;
  }

  Outcome Check(const std::wstring& name) {
    std::wstring path = scenario::KeyPath(name);
    // 7 is not a value any row expects, so a flag the check fails to set shows up. Even the early
    // return for a missing key has to write 0 to both.
    int hiddenRegistry = 7, suspicious = 7;
    const wchar_t* unset = L"<unset>";
    // Compared by address further down: a check that records no library has to leave this very
    // pointer in place.
    const wchar_t* filePath = unset;
    auto before = machine.registry.SecuritySnapshot();
    auto beforeText = Security();
    // Counted just before the call, so what is already held for the whole run is not charged to
    // the check. Anything the tool keeps from its first use on has to be obtained earlier, or it
    // looks like a leak.
    size_t handles = machine.handles.OpenCount(), blocks = machine.LocalBlockCount();
    int result = CheckServiceKey(hiddenRegistry, suspicious, path.c_str(), filePath);
    // Whatever happened, every widening is undone and nothing stays open.
    EXPECT_EQ(Security(), beforeText) << name;
    // Compared as well as the text, because two descriptors can read the same in SDDL and still
    // differ in their bytes.
    EXPECT_TRUE(machine.registry.SecuritySnapshot() == before) << name;
    EXPECT_EQ(machine.handles.OpenCount(), handles) << name;
    EXPECT_EQ(machine.LocalBlockCount(), blocks) << name;
    if (filePath != unset) {
      // A recorded path points into the buffer owned by the global g_ServiceDllPath, not into
      // memory the caller would free. Returning the Outcome copies the text out of it.
      EXPECT_EQ(filePath, g_ServiceDllPath.get()) << name;
    }
    return Outcome{result, hiddenRegistry, suspicious, filePath};
  }

 private:
  size_t seen_ = 0;
};

// `lines` with "@P" standing for the key path of service `name` and "@Q" for
// its Parameters path.
std::vector<std::wstring> Lines(const std::wstring& name, std::vector<std::wstring> lines) {
  // Each search starts again at the front of the line until no mark is left, so a service name
  // must not contain "@P" or "@Q" itself, or the loop would not end.
  std::wstring p = scenario::KeyPath(name), q = p + L"\\Parameters";
  for (auto& line : lines) {
    for (size_t at; (at = line.find(L"@Q")) != std::wstring::npos;) line.replace(at, 2, q);
    for (size_t at; (at = line.find(L"@P")) != std::wstring::npos;) line.replace(at, 2, p);
  }
  return lines;
}

TEST_F(ServiceEntryCheckTest, OutcomeFollowsWhatTheEntryHolds) {
  Service deniedTwice;
  deniedTwice.name = L"LockedTight";
  deniedTwice.keySecurity = scenario::kOwnerReadableSecurity;
  AddService(machine, deniedTwice);  // needs the take-ownership privilege, withdrawn below
  Service plain;
  plain.name = L"Plain";
  AddService(machine, plain);
  // From here on a service is a copy of an earlier one with one property changed besides its name,
  // or with an open error set on one of its keys, so that the row's outcome can be put down to
  // that one difference.
  Service hidden = plain;
  hidden.name = L"Hidden";
  hidden.keySecurity = scenario::kReadDeniedSecurity;
  AddService(machine, hidden);
  Service hiddenParameters = plain;
  hiddenParameters.name = L"HiddenParameters";
  hiddenParameters.parametersSecurity = scenario::kReadDeniedSecurity;
  AddService(machine, hiddenParameters);
  Service parametersDenied = plain;
  parametersDenied.name = L"ParametersDenied";
  parametersDenied.parametersSecurity = scenario::kOwnerReadableSecurity;
  AddService(machine, parametersDenied);
  Service noImagePath = plain;
  noImagePath.name = L"NoImagePath";
  noImagePath.imagePath = nullptr;
  AddService(machine, noImagePath);
  Service otherGroup = plain;
  otherGroup.name = L"OtherGroup";
  otherGroup.imagePath = L"%SystemRoot%\\System32\\svchost.exe -k LocalService";
  AddService(machine, otherGroup);
  Service ownProcess = plain;
  ownProcess.name = L"OwnProcess";
  // Contains netsvcs but neither svchost.exe nor -k, so the group's name alone must not make the
  // entry qualify.
  ownProcess.imagePath = L"C:\\Program Files\\Tool\\netsvcs.exe";
  AddService(machine, ownProcess);
  Service noParameters = plain;
  noParameters.name = L"NoParameters";
  noParameters.parameters = false;
  AddService(machine, noParameters);
  Service noServiceDll = plain;
  noServiceDll.name = L"NoServiceDll";
  noServiceDll.serviceDll = nullptr;
  AddService(machine, noServiceDll);
  Service brokenParameters = plain;
  brokenParameters.name = L"BrokenParameters";
  AddService(machine, brokenParameters);
  // Neither "not found" nor "access denied": no change of rights is tried, the code goes to the
  // log and the result is 0.
  machine.registry.SetOpenError(scenario::ControlPath(L"BrokenParameters\\Parameters"), 1009);
  Service trusted = plain;
  trusted.name = L"Trusted";
  trusted.serviceDll = L"%SystemRoot%\\System32\\good.dll";
  AddService(machine, trusted);
  Service hiddenTrusted = trusted;
  hiddenTrusted.name = L"HiddenTrusted";
  hiddenTrusted.keySecurity = scenario::kReadDeniedSecurity;
  AddService(machine, hiddenTrusted);
  machine.files.PutFile(L"C:\\Windows\\System32\\good.dll", std::string("MZ good"));
  // good.dll exists and is signed, while evil.dll is not put on the machine. Trust clears
  // `suspicious` but not `hiddenRegistry`: HiddenTrusted ends with 1, 1, 0 and no path recorded.
  machine.trust.Sign(L"C:\\Windows\\System32\\good.dll", L"Microsoft Windows");
  Service brokenKey = plain;
  brokenKey.name = L"BrokenKey";
  AddService(machine, brokenKey);
  machine.registry.SetOpenError(scenario::ControlPath(L"BrokenKey"), 1010);

  // The image path is logged in lower case with its variables unexpanded. The library path is the
  // opposite: expanded, with its case kept.
  const std::wstring host = L"Service Imagepath : %systemroot%\\system32\\svchost.exe -k netsvcs\n";
  const std::wstring evil = L"Service ServiceDll : C:\\Windows\\System32\\evil.dll\n";
  const std::wstring good = L"Service ServiceDll : C:\\Windows\\System32\\good.dll\n";
  // Logged for a key that opens at the first try. A key that had to be widened has "need change
  // acl" in its place, so Hidden's list lacks openP and HiddenParameters' lacks openQ.
  const std::wstring openP = L"Open Key success for @P\n", openQ = L"Open Key success for @Q\n";
  struct Case {
    const wchar_t* name;
    // False for LockedTight and ParametersDenied, whose keys grant no WRITE_DAC. The takeover then
    // fails and the check ends with result 0 and both flags 0. The read-denied keys can be widened
    // through their DACL and do not depend on it.
    bool takeOwnership;
    Outcome expected;
    std::vector<std::wstring> messages;
  } cases[] = {
      {L"Missing", true, {1, 0, 0, L"<unset>"}, {L"Key not found for @P\n"}},
      {L"BrokenKey", true, {0, 0, 0, L"<unset>"}, {L"Open key error for @P, Code : 1010\n"}},
      {L"Hidden", true, {1, 1, 1, L"C:\\Windows\\System32\\evil.dll"},
       {L"need change acl for @P\n", host, openQ, evil}},
      {L"LockedTight", false, {0, 0, 0, L"<unset>"}, {L"need change acl for @P\n", L"Change acl for @P fail\n"}},
      {L"NoImagePath", true, {1, 0, 0, L"<unset>"}, {openP}},
      {L"OtherGroup", true, {1, 0, 0, L"<unset>"},
       {openP, L"Service Imagepath : %systemroot%\\system32\\svchost.exe -k localservice\n"}},
      {L"OwnProcess", true, {1, 0, 0, L"<unset>"},
       {openP, L"Service Imagepath : c:\\program files\\tool\\netsvcs.exe\n"}},
      {L"NoParameters", true, {1, 0, 0, L"<unset>"}, {openP, host, L"Key not found for @Q\n"}},
      {L"BrokenParameters", true, {0, 0, 0, L"<unset>"}, {openP, host, L"Open key error for @Q, Code : 1009\n"}},
      {L"ParametersDenied", false, {0, 0, 0, L"<unset>"},
       {openP, host, L"need change acl for @Q\n", L"Change acl for @Q fail\n"}},
      {L"HiddenParameters", true, {1, 1, 1, L"C:\\Windows\\System32\\evil.dll"},
       {openP, host, L"need change acl for @Q\n", evil}},
      {L"NoServiceDll", true, {1, 0, 0, L"<unset>"}, {openP, host, openQ}},
      {L"Trusted", true, {1, 0, 0, L"<unset>"}, {openP, host, openQ, good}},
      {L"HiddenTrusted", true, {1, 1, 0, L"<unset>"}, {L"need change acl for @P\n", host, openQ, good}},
      // The library file does not exist, so it cannot be trusted.
      {L"Plain", true, {1, 0, 1, L"C:\\Windows\\System32\\evil.dll"}, {openP, host, openQ, evil}},
  };
  for (const auto& c : cases) {
    winsim::Token fresh;
    // The fixture has enabled the take-ownership privilege, so each row starts from a new token.
    // Otherwise the takeover in the two rows meant to fail would succeed.
    machine.token = fresh;
    if (c.takeOwnership) machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
    Outcome got = Check(c.name);
    EXPECT_EQ(got.result, c.expected.result) << c.name;
    EXPECT_EQ(got.hiddenRegistry, c.expected.hiddenRegistry) << c.name;
    EXPECT_EQ(got.suspicious, c.expected.suspicious) << c.name;
    EXPECT_EQ(got.filePath, c.expected.filePath) << c.name;
    // Compares the full list in order, so an extra, missing or misplaced line fails the row too.
    EXPECT_EQ(NewMessages(), Lines(c.name, c.messages)) << c.name;
  }
}

// The entry qualifies when svchost.exe, -k and netsvcs all occur somewhere in the text, whatever
// their order or case. That lets netsvcsplus through and turns away a line without -k.
// `suspicious` reveals the choice because the library named by default does not exist on the
// machine.
TEST_F(ServiceEntryCheckTest, ImagePathQualifiesInAnyCaseAndWhereverItsPartsStand) {
  struct Case {
    const wchar_t* imagePath;
    int suspicious;
  } cases[] = {
      {L"%SYSTEMROOT%\\SYSTEM32\\SVCHOST.EXE -K NETSVCS", 1},
      {L"C:\\Windows\\system32\\svchost.exe -k netsvcsplus", 1},
      {L"netsvcs -k svchost.exe", 1},
      {L"C:\\Windows\\system32\\svchost.exe -k LocalSystemNetworkRestricted", 0},
      {L"C:\\Windows\\system32\\svchost.exe netsvcs", 0},
  };
  for (const auto& c : cases) {
    Service service;
    service.name = L"Probe";
    service.imagePath = c.imagePath;
    AddService(machine, service);
    Outcome got = Check(L"Probe");
    // 1 for both kinds of row: an entry outside the group is a finished check, not a failed one.
    EXPECT_EQ(got.result, 1) << c.imagePath;
    EXPECT_EQ(got.suspicious, c.suspicious) << c.imagePath;
  }
}

// UTF-16LE bytes of `text`, with or without a terminating zero unit.
std::string Utf16(const std::wstring& text, bool terminated) { return winsim::Utf16Le(text, terminated); }

TEST_F(ServiceEntryCheckTest, ValuesAreReadWholeAndEndAtTheirFirstZeroAsTheHostReadsThem) {
  Service service;
  service.name = L"Probe";
  AddService(machine, service);
  const std::wstring key = scenario::ControlPath(L"Probe"), parameters = key + L"\\Parameters";
  const std::wstring host = L"svchost.exe -k netsvcs";
  // `text` padded with `fill` to n units.
  auto padded = [](std::wstring text, size_t n, wchar_t fill) {
    // resize would also cut, so n must not be below the text's length. The 22-unit host line
    // brought to 259 gains 237 blanks.
    text.resize(n, fill);
    return text;
  };
  // Built by count, because the literal L"\0" would convert to an empty string and the rows below
  // would lose their zero.
  const std::wstring nul(1, L'\0');
  const std::wstring tooLongImage = L"Value ImagePath of @P is longer than any path the system loads\n";
  struct Case {
    // The lengths surround two limits: 259 units, the most a 260-unit buffer holds with its
    // terminator, and 32,767, the longest path the system takes. Up to the second limit a value is
    // read whole, with or without a stored terminator; 33,000 units give result 0 and a message
    // instead of a shortened value.
    const char* what;
    std::wstring imagePath;
    bool terminated;  // whether the stored data carries a terminator
    int result;
    int suspicious;
    std::vector<std::wstring> lastMessage;  // the check's last Debug.log line, when it matters
  } cases[] = {
      {"259 units", padded(host, 259, L' '), true, 1, 1, {}},
      {"259 units, not terminated", padded(host, 259, L' '), false, 1, 1, {}},
      {"260 units", padded(host, 260, L' '), true, 1, 1, {}},
      {"blanks appended to 300 units", padded(host, 300, L' '), true, 1, 1, {}},
      {"the longest path, not terminated", padded(host, 32767, L' '), false, 1, 1, {}},
      {"a zero and 400 units after the line", host + nul + std::wstring(400, L'x'), true, 1, 1, {}},
      // What follows the zero is not what the host runs.
      {"the group after a zero", L"svchost.exe -k LocalService" + nul + L" -k netsvcs", true, 1, 0, {}},
      {"33,000 units", padded(host, 33000, L' '), true, 0, 0, {tooLongImage}},
      {"33,000 units, not terminated", padded(host, 33000, L' '), false, 0, 0, {tooLongImage}},
  };
  for (const auto& c : cases) {
    // Type 2 is REG_EXPAND_SZ. Writing the raw bytes lets a row store data that has no terminator.
    machine.registry.SetValue(key, L"ImagePath", 2, Utf16(c.imagePath, c.terminated));
    // Drops what was logged before, so that the list read after the check holds this row's lines
    // alone.
    NewMessages();
    Outcome got = Check(L"Probe");
    EXPECT_EQ(got.result, c.result) << c.what;
    EXPECT_EQ(got.suspicious, c.suspicious) << c.what;
    std::vector<std::wstring> messages = NewMessages();
    // An empty list means that the row makes no claim about the last line.
    if (!c.lastMessage.empty()) {
      ASSERT_FALSE(messages.empty()) << c.what;
      EXPECT_EQ(std::vector<std::wstring>{messages.back()}, Lines(L"Probe", c.lastMessage)) << c.what;
    }
  }

  // Puts a usable host line back. With the 33,000 units of the last row the check would stop
  // before it reached ServiceDll.
  machine.registry.SetString(key, L"ImagePath", scenario::kNetsvcsHost);
  const std::wstring longDll = L"C:\\" + std::wstring(292, L'a') + L".dll";  // 300 units
  const std::wstring evil = L"C:\\Windows\\System32\\evil.dll";
  const std::wstring tooLongDll = L"Value ServiceDll of @Q is longer than any path the system loads\n";
  struct DllCase {
    // The rows tell two refusals apart. A path of 33,000 units is read but is too long to load.
    // The last value has a short path before its zero, but its 600,000 units of padding make
    // 1,200,000 bytes, more than a megabyte (1,048,576), so it is reported as not read whole.
    const char* what;
    std::wstring serviceDll;
    bool terminated;
    int result;
    std::wstring filePath;
    std::wstring lastMessage;
  } dllCases[] = {
      {"300 units", longDll, true, 1, longDll, L"Service ServiceDll : " + longDll + L"\n"},
      {"300 units, not terminated", longDll, false, 1, longDll, L""},
      {"a zero and 400 units after the path", evil + nul + std::wstring(400, L'x'), true, 1, evil,
       L"Service ServiceDll : " + evil + L"\n"},
      {"33,000 units", padded(evil, 33000, L'x'), true, 0, L"<unset>", tooLongDll},
      // A zero after a megabyte of padding: more than the registry's standard format holds.
      {"a zero and a megabyte", evil + nul + std::wstring(600000, L'x'), true, 0, L"<unset>",
       L"Value ServiceDll of @Q cannot be read whole\n"},
  };
  for (const auto& c : dllCases) {
    machine.registry.SetValue(parameters, L"ServiceDll", 2, Utf16(c.serviceDll, c.terminated));
    NewMessages();
    Outcome got = Check(L"Probe");
    EXPECT_EQ(got.result, c.result) << c.what;
    // `result` stands in for `suspicious`: each library path that could be read names a file that
    // does not exist and is suspicious, and each one that could not be leaves the flag at 0.
    EXPECT_EQ(got.suspicious, c.result) << c.what;
    EXPECT_EQ(got.filePath, c.filePath) << c.what;
    std::vector<std::wstring> messages = NewMessages();
    ASSERT_FALSE(messages.empty()) << c.what;
    if (!c.lastMessage.empty()) {
      EXPECT_EQ(std::vector<std::wstring>{messages.back()}, Lines(L"Probe", {c.lastMessage})) << c.what;
    }
  }

  // Not a string: absent, as the host would not load it.
  machine.registry.SetDword(parameters, L"ServiceDll", 1);
  Outcome got = Check(L"Probe");
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.suspicious, 0);
}

TEST_F(ServiceEntryCheckTest, LibraryPathIsRecordedExpandedWholeAndNotCheckedWhenNoHostCouldLoadIt) {
  Service service;
  service.name = L"Probe";
  service.serviceDll = L"%SystemRoot%\\System32\\evil.dll";
  AddService(machine, service);
  Outcome got = Check(L"Probe");
  EXPECT_EQ(got.suspicious, 1);
  EXPECT_EQ(got.filePath, L"C:\\Windows\\System32\\evil.dll");

  // Paths past 259 units are examined whole, up to the longest the system loads.
  const std::wstring parameters = scenario::ControlPath(L"Probe\\Parameters");
  // The stored text stays short and grows on expansion, so this reaches the limit on the expanded
  // path, not the one on the stored value.
  machine.registry.SetString(parameters, L"ServiceDll", L"C:\\%LongDir%\\x.dll", 2);
  // "C:\" adds 3 units and "\x.dll" 6. Folders of 250 and 251 units therefore give 259 and 260,
  // the two sides of a 260-unit buffer, and 32,758 gives exactly 32,767.
  for (size_t folder : {250, 251, 32767 - 9}) {
    machine.environment.Set(L"LongDir", std::wstring(folder, L'b'));
    got = Check(L"Probe");
    EXPECT_EQ(got.result, 1) << folder;
    EXPECT_EQ(got.suspicious, 1) << folder;
    EXPECT_EQ(got.filePath, L"C:\\" + std::wstring(folder, L'b') + L"\\x.dll") << folder;
  }

  // One unit more makes 32,768. The value itself could be read, so the message speaks of resolving
  // it and not of its length.
  machine.environment.Set(L"LongDir", std::wstring(32767 - 8, L'b'));
  NewMessages();
  got = Check(L"Probe");
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.suspicious, 0);
  EXPECT_EQ(NewMessages().back(),
            Lines(L"Probe", {L"Service ServiceDll of @Q cannot be resolved as its host resolves it\n"})[0]);
}

}  // namespace

namespace {

// Where Windows keeps the machine-wide environment. The test puts C:\Tools into Path here and not
// into machine.environment, so finding a library there shows that the search uses the system's
// Path.
const wchar_t kSystemEnvironment[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

TEST_F(ServiceEntryCheckTest, LibraryNamesWithoutAFullPathAreLookedForWhereTheHostLoadsThemNeverInTheWorkingFolder) {
  // The system's Path: its own folders again, a relative entry and a folder of tools.
  machine.registry.CreateKey(kSystemEnvironment);
  // The entry "relative" would resolve against a working folder, so files under C:\work\relative
  // are decoys. "C:\Tools\" ends in a backslash, which must not be doubled when the library name
  // is joined to it.
  machine.registry.SetString(kSystemEnvironment, L"Path", L"%SystemRoot%\\system32;%SystemRoot%;relative;C:\\Tools\\",
                             2);
  // Each file is unsigned where `unsigned_` names it and trusted everywhere
  // else it lies, so the verdict shows which one was judged.
  struct Case {
    // "@" in the strings below stands for the row's own library name.
    const char* what;
    const wchar_t* serviceDll;
    std::vector<const wchar_t*> files;
    // With null the decoys are signed as well. If one of them were judged by mistake, it would
    // come out as trusted and leave filePath unset, and the row would fail.
    const wchar_t* unsignedFile;  // null: every file is trusted
    const wchar_t* filePath;      // what the check records, "<unset>" when not suspicious
    const wchar_t* searchLine;    // the line between the expanded and the shown path
  } cases[] = {
      {"bare name in the system folder", L"@.dll",
       {L"C:\\WINDOWS\\system32\\@.dll", L"C:\\WINDOWS\\@.dll", L"C:\\work\\@.dll"},
       L"C:\\WINDOWS\\system32\\@.dll", L"C:\\WINDOWS\\system32\\@.dll",
       L"Service ServiceDll @.dll is found as C:\\WINDOWS\\system32\\@.dll\n"},
      {"bare name in the Windows folder", L"@.dll",
       {L"C:\\WINDOWS\\@.dll", L"C:\\Tools\\@.dll", L"C:\\work\\@.dll"}, L"C:\\WINDOWS\\@.dll",
       L"C:\\WINDOWS\\@.dll", L"Service ServiceDll @.dll is found as C:\\WINDOWS\\@.dll\n"},
      {"bare name in a folder of the system's Path", L"@.dll",
       {L"C:\\Tools\\@.dll", L"C:\\work\\@.dll", L"C:\\work\\relative\\@.dll"}, L"C:\\Tools\\@.dll",
       L"C:\\Tools\\@.dll", L"Service ServiceDll @.dll is found as C:\\Tools\\@.dll\n"},
      // Only the decoys beside the tool: the host loads nothing, the entry is a missing file.
      {"bare name found nowhere", L"@.dll", {L"C:\\work\\@.dll", L"C:\\work\\relative\\@.dll"}, nullptr,
       L"C:\\WINDOWS\\system32\\@.dll", L"Service ServiceDll @.dll is found in no folder its host searches\n"},
      {"trusted in the system folder, a decoy unsigned", L"@.dll",
       {L"C:\\WINDOWS\\system32\\@.dll", L"C:\\work\\@.dll"}, L"C:\\work\\@.dll", L"<unset>",
       L"Service ServiceDll @.dll is found as C:\\WINDOWS\\system32\\@.dll\n"},
      {"relative path with a folder", L"drivers\\@.dll",
       {L"C:\\WINDOWS\\system32\\drivers\\@.dll", L"C:\\work\\drivers\\@.dll"},
       L"C:\\WINDOWS\\system32\\drivers\\@.dll", L"C:\\WINDOWS\\system32\\drivers\\@.dll",
       L"Service ServiceDll drivers\\@.dll is found as C:\\WINDOWS\\system32\\drivers\\@.dll\n"},
      {"a folder of that name is no library", L"@.dll", {L"C:\\WINDOWS\\@.dll"}, L"C:\\WINDOWS\\@.dll",
       L"C:\\WINDOWS\\@.dll", L"Service ServiceDll @.dll is found as C:\\WINDOWS\\@.dll\n"},
      {"from the root of the host's drive", L"\\Temp\\@.dll", {L"C:\\work\\Temp\\@.dll"}, nullptr,
       L"C:\\Temp\\@.dll", L"Service ServiceDll \\Temp\\@.dll is found as C:\\Temp\\@.dll\n"},
      {"in the current folder of the host's drive", L"c:@.dll", {L"C:\\work\\@.dll"}, nullptr,
       L"C:\\WINDOWS\\system32\\@.dll",
       L"Service ServiceDll c:@.dll is found as C:\\WINDOWS\\system32\\@.dll\n"},
  };
  {
    // The run's catalog context, held from the first unsigned library on.
    machine.files.PutFile(L"C:\\WINDOWS\\system32\\first.dll", std::string("MZ first"));
    Service first;
    first.name = L"Probe";
    first.serviceDll = L"first.dll";
    AddService(machine, first);
    int hiddenRegistry = 0, suspicious = 0;
    const wchar_t* filePath = nullptr;
    const std::wstring path = scenario::KeyPath(L"Probe");
    // Called directly and not through Check, whose comparison of counts would take the context
    // that stays held for a leak.
    ASSERT_EQ(CheckServiceKey(hiddenRegistry, suspicious, path.c_str(), filePath), 1);
  }
  int index = 0;
  for (const auto& c : cases) {
    // Each case its own library name, so that no case sees another's files.
    const std::wstring name = L"lib" + std::to_wstring(++index);
    auto named = [&name](const wchar_t* text) {
      std::wstring out = text;
      for (size_t at; (at = out.find(L'@')) != std::wstring::npos;) out.replace(at, 1, name);
      return out;
    };
    // Puts a folder of the library's name where the search looks first. The check has to pass it
    // by and go on to the file in C:\WINDOWS.
    if (std::string(c.what) == "a folder of that name is no library")
      machine.files.CreateDirectories(named(L"C:\\WINDOWS\\system32\\@.dll"));
    for (const wchar_t* file : c.files) {
      // The path is part of the content, so no two of these files hold the same bytes.
      machine.files.PutFile(named(file), "MZ " + winsim::NarrowForReport(named(file)));
      // Both texts are compared as they stand in the table, before "@" is replaced.
      if (!c.unsignedFile || std::wstring(file) != c.unsignedFile) machine.trust.Sign(named(file), L"Microsoft Windows");
    }
    Service service;
    service.name = L"Probe";
    // Needs a variable of its own because service.serviceDll is a bare pointer: c_str() of a
    // temporary would dangle by the time AddService uses it.
    const std::wstring serviceDll = named(c.serviceDll);
    service.serviceDll = serviceDll.c_str();
    AddService(machine, service);
    NewMessages();
    Outcome got = Check(L"Probe");
    EXPECT_EQ(got.result, 1) << c.what;
    // Partly qualified names follow the host's folders, not the tool's C:\work: "c:@.dll" ends in
    // system32 like a bare name, and "\Temp\@.dll" starts at the root of C:. A bare name found
    // nowhere is recorded under system32 as a missing file.
    EXPECT_EQ(got.filePath, named(c.filePath)) << c.what;
    // The one row with an unset path has a trusted library in the system folder. Its path is
    // logged all the same, so the expected line has to be built from that folder.
    std::wstring shown = std::wstring(c.filePath) == L"<unset>" ? named(L"C:\\WINDOWS\\system32\\@.dll") : named(c.filePath);
    std::vector<std::wstring> messages = NewMessages();
    // Ends the test here if there are fewer than two lines, since end() - 2 would then lie before
    // the start of the vector.
    ASSERT_GE(messages.size(), 2u) << c.what;
    // The order matters too: first where the name was found, then the path that was judged.
    EXPECT_EQ(std::vector<std::wstring>(messages.end() - 2, messages.end()),
              (std::vector<std::wstring>{named(c.searchLine), L"Service ServiceDll : " + shown + L"\n"}))
        << c.what;
  }
}

TEST_F(ServiceEntryCheckTest, UnderWow64ProgramFoldersExpandAsTheSixtyFourBitHostSeesThem) {
  const std::wstring native = L"C:\\Program Files", x86 = L"C:\\Program Files (x86)";
  const wchar_t kCurrentVersion[] = L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  // The environment of a 32-bit process on 64-bit Windows 7.
  winsim::SystemOf(machine).wow64 = true;
  // In a 32-bit process ProgramFiles holds the x86 folder, so a plain expansion would judge a
  // library the 64-bit host does not load. The rows expect the native folders held by ProgramW6432
  // and CommonProgramW6432, and AMD64 for %PROCESSOR_ARCHITECTURE%, which PROCESSOR_ARCHITEW6432
  // supplies.
  machine.environment.Set(L"ProgramFiles", x86);
  machine.environment.Set(L"CommonProgramFiles", x86 + L"\\Common Files");
  machine.environment.Set(L"ProgramFiles(x86)", x86);
  machine.environment.Set(L"ProgramW6432", native);
  machine.environment.Set(L"CommonProgramW6432", native + L"\\Common Files");
  machine.environment.Set(L"PROCESSOR_ARCHITEW6432", L"AMD64");
  struct Case {
    const wchar_t* serviceDll;
    std::wstring filePath;
  } cases[] = {
      {L"%ProgramFiles%\\Karv\\karv.dll", native + L"\\Karv\\karv.dll"},
      {L"%programfiles%\\%PROCESSOR_ARCHITECTURE%\\karv.dll", native + L"\\AMD64\\karv.dll"},
      {L"%CommonProgramFiles%\\Karv\\karv.dll", native + L"\\Common Files\\Karv\\karv.dll"},
      {L"%ProgramW6432%\\Karv\\karv.dll", native + L"\\Karv\\karv.dll"},
      {L"%ProgramFiles(x86)%\\Karv\\karv.dll", x86 + L"\\Karv\\karv.dll"},
      // Pairs of signs as the expansion pairs them: "%Karv%" is no name.
      {L"C:\\%Karv%ProgramFiles%\\karv.dll", L"C:\\%Karv%ProgramFiles%\\karv.dll"},
  };
  Service service;
  service.name = L"Probe";
  for (const auto& c : cases) {
    service.serviceDll = c.serviceDll;
    AddService(machine, service);
    Outcome got = Check(L"Probe");
    EXPECT_EQ(got.result, 1) << winsim::NarrowForReport(c.serviceDll);
    // In the last row the first two signs enclose Karv, which is not set and stays as written.
    // ProgramFiles is then plain text followed by a single sign, so the path comes out unchanged.
    EXPECT_EQ(got.filePath, c.filePath) << winsim::NarrowForReport(c.serviceDll);
  }

  // Windows before 7 has no ProgramW6432: the registry's 64-bit view has the folders.
  service.serviceDll = L"%ProgramFiles%\\Karv\\%CommonProgramFiles%.dll";
  AddService(machine, service);
  machine.environment.Remove(L"ProgramW6432");
  machine.environment.Remove(L"CommonProgramW6432");
  machine.registry.CreateKey(kCurrentVersion);
  machine.registry.SetString(kCurrentVersion, L"ProgramFilesDir", L"D:\\Programs");
  machine.registry.SetString(kCurrentVersion, L"CommonFilesDir", L"D:\\Common");
  // Using both variables in one value lets a single comparison cover both folders, at the price of
  // a path with a second drive in its middle.
  EXPECT_EQ(Check(L"Probe").filePath, L"D:\\Programs\\Karv\\D:\\Common.dll");
  // Neither: the folder the host loads from is not known, so the entry is not checked.
  machine.registry.SetDword(kCurrentVersion, L"CommonFilesDir", 1);
  NewMessages();
  // CommonFilesDir is now a number, not a folder. ProgramFilesDir can still be read, but one name
  // that cannot be resolved is enough to refuse the whole value.
  Outcome got = Check(L"Probe");
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(NewMessages().back(),
            Lines(L"Probe", {L"Service ServiceDll of @Q cannot be resolved as its host resolves it\n"})[0]);

  // On 32-bit Windows the tool's own folders are the host's.
  winsim::SystemOf(machine).wow64 = false;
  EXPECT_EQ(Check(L"Probe").filePath, x86 + L"\\Karv\\" + x86 + L"\\Common Files.dll");
}

}  // namespace
