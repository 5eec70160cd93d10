// The hook sweep over every process, and the image path it names each by.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hooks/hook_machine.h"
#include "hooks/hook_sweep.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/memory_control.h"
#include "winsim/processes/module_image.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

using hooks_test::EntryBytes;
using hooks_test::Patch;
using hooks_test::SystemLibraries;
using testing::HasSubstr;
using testing::IsEmpty;

// Tests the two calls behind the sweep on a simulated machine: GetProcessImagePath, which turns a
// process's image path into the one shown, and SweepProcessHooks, which prints each process it can
// name and the patched exports found there. The sweep tests attach the console, patch entries in
// the simulated processes, call the sweep with 0 to report or 1 to restore as well, and then
// compare the console text and the entry bytes. Processes a test wants opened have
// needsDebugPrivilege cleared first. Most tests end by checking that no handle stayed open.
const wchar_t kHost[] = L"C:\\WINDOWS\\system32\\svchost.exe";
// Built with an explicit length of 5, so that a zero byte would not cut it short.
const std::string kJump(reinterpret_cast<const char*>(hooks_test::kJump), 5);

// The block printed for one process. It opens with a line end, so a blank line parts it from the
// hook lines of the process before it.
std::string Checking(uint32_t id, const std::string& path) {
  return "\r\nChecking Process : (" + std::to_string(id) + ")" + path + "\r\n";
}

// `imagePath` is what the simulated process reports and `shown` is what the caller's buffer must
// hold afterwards. A case that leaves out `major` runs as Vista or later.
struct PathCase {
  const char* what;
  std::wstring imagePath;
  std::string shown;
  uint32_t major = 6;  // the system's major version
};

TEST(GetProcessImagePath, RewritesTheObjectPrefixAndAFirstComponentThatNamesAVariable) {
  // With this value "\Long\" and 100 characters would expand to 200 + 1 + 100 = 301 characters,
  // more than MAX_PATH, though the unexpanded path has just 106.
  const std::wstring longValue(200, L'v');
  const std::wstring tail(100, L't');
  // The buffer holds 260 characters with the terminator. "\A\" and 255 x become "%A%\" and 255 x,
  // 259 characters, which fits; with 256 x the rewrite would need 261 places, so the path is shown
  // as read. A name that is no variable keeps its percent signs, as in "%Device%".
  const PathCase cases[] = {
      {"a drive path", L"C:\\WINDOWS\\system32\\svchost.exe", "C:\\WINDOWS\\system32\\svchost.exe"},
      {"the object prefix", L"\\??\\C:\\WINDOWS\\system32\\winlogon.exe", "C:\\WINDOWS\\system32\\winlogon.exe"},
      {"a variable", L"\\SystemRoot\\System32\\smss.exe", "C:\\Windows\\System32\\smss.exe"},
      {"a variable in other letter case", L"\\SYSTEMROOT\\System32\\smss.exe", "C:\\Windows\\System32\\smss.exe"},
      {"no such variable", L"\\Device\\HarddiskVolume1\\x.exe", "%Device%\\HarddiskVolume1\\x.exe"},
      {"no second backslash", L"\\lonely.exe", "\\lonely.exe"},
      {"the prefix, then a variable", L"\\??\\\\SystemRoot\\x.exe", "C:\\Windows\\x.exe"},
      // Shown as read: a rewrite one character too long, an expansion that does not fit.
      {"a rewrite that does not fit", L"\\A\\" + std::wstring(256, L'x'), "\\A\\" + std::string(256, 'x')},
      {"a rewrite that just fits", L"\\A\\" + std::wstring(255, L'x'), "%A%\\" + std::string(255, 'x')},
      {"an expansion that does not fit", L"\\Long\\" + tail, "\\Long\\" + std::string(100, 't')},
      {"a cut path", L"C:\\" + std::wstring(300, L'p'), "C:\\" + std::string(256, 'p')},
      // Before Vista the cut path comes back unterminated.
      {"a cut path before Vista", L"C:\\" + std::wstring(300, L'p'), "C:\\" + std::string(256, 'p'), 5},
  };
  for (const PathCase& c : cases) {
    // A new machine for each case keeps the version, the environment and any open handle of one
    // case out of the next.
    winsim::Machine machine;
    winsim::SystemOf(machine).major = c.major;
    machine.environment.Set(L"Long", longValue);
    winsim::Process& process = machine.processes.Add(c.imagePath, L"x");
    // Lets OpenProcess succeed without the debug privilege, which is not enabled here.
    process.needsDebugPrivilege = false;
    char path[MAX_PATH];
    // Fills the buffer with a visible character, so a path left without its terminator would run
    // on into '#' and fail the comparison.
    std::memset(path, '#', sizeof path);
    // The handle is passed as a temporary UniqueHandle, so no CloseHandle follows; the check of
    // OpenResources shows that it is closed by then.
    DWORD length = GetProcessImagePath(
        platform::UniqueHandle(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.id)), path);
    // The length is that of the path as read, not as shown. The 303-character path gives 259 on
    // version 6 and 260 on version 5, where no place was left for the terminator, yet both show
    // 259 characters.
    EXPECT_EQ(length, std::min<size_t>(c.imagePath.size(), c.major < 6 ? 260 : 259)) << c.what;
    EXPECT_EQ(std::string(path), c.shown) << c.what;
    EXPECT_THAT(machine.OpenResources(), IsEmpty()) << c.what;
  }
}

TEST(GetProcessImagePath, FailsAndClosesTheHandleWhenThePathCannotBeRead) {
  winsim::Machine machine;
  winsim::Process& process = machine.processes.Add(kHost, L"svchost.exe");
  process.needsDebugPrivilege = false;
  // The first module is the process's own image, so the open succeeds and it is the path query
  // that fails.
  process.modules.front().nameError = ERROR_PARTIAL_COPY;
  char path[MAX_PATH] = "untouched";
  EXPECT_EQ(GetProcessImagePath(platform::UniqueHandle(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                                                                   FALSE, process.id)),
                                path),
            0u);
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

// The machine of the sweep tests: the tool's own process, a service host
// with three patched exports, a process whose path cannot be read (patched
// too) and one that cannot be opened (the debug privilege is off).
struct SweepMachine {
  SweepMachine() : libraries(machine) {
    machine.console.attached = true;
    // These pointers refer to processes held by `machine`, so they are good for as long as this
    // struct lives.
    host = &libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll", L"netapi32.dll"});
    hidden = &libraries.AddProcess(L"C:\\hidden.exe", {L"ws2_32.dll"});
    closed = &libraries.AddProcess(L"C:\\WINDOWS\\system32\\lsass.exe", {L"ws2_32.dll"});
    // `closed` is left out here on purpose of the setup: it still needs the privilege, so the
    // sweep cannot open it. `hidden` can be opened, and fails one step later when its path is
    // read.
    host->needsDebugPrivilege = hidden->needsDebugPrivilege = false;
    hidden->modules.front().nameError = ERROR_PARTIAL_COPY;
    for (const char* name : {"DnsQuery_A", "DnsQuery_W"}) Patch(*host, libraries.Address(*host, L"dnsapi.dll", name));
    for (winsim::Process* process : {host, hidden, closed})
      Patch(*process, libraries.Address(*process, L"ws2_32.dll", "sendto"));
  }
  // Reads the bytes now at an export's entry, looked up by name in that process, so a test can
  // compare before and after a sweep.
  std::string Entry(winsim::Process& process, const wchar_t* library, const char* name) {
    return EntryBytes(process, libraries.Address(process, library, name));
  }
  // Declared before `libraries`, which the constructor builds from it.
  winsim::Machine machine;
  SystemLibraries libraries;
  winsim::Process* host;
  winsim::Process* hidden;
  winsim::Process* closed;
};

TEST(SweepProcessHooks, NamesEveryProcessItCanOpenAndReportsEachPatchedExport) {
  SweepMachine m;
  SweepProcessHooks(0);
  // The hook lines follow the sweep's own order of exports, not the order of patching: sendto was
  // patched last and is printed first. `hidden` and `closed` are patched too but do not appear at
  // all.
  EXPECT_EQ(m.machine.console.output, Checking(500, "C:\\work\\KarvelonRemover.exe") +
                                          Checking(m.host->id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                          "\tsendto hooked... \r\n"
                                          "\tDnsQuery_A hooked... \r\n"
                                          "\tDnsQuery_W hooked... \r\n");
  for (winsim::Process* process : {m.host, m.hidden, m.closed})
    EXPECT_EQ(m.Entry(*process, L"ws2_32.dll", "sendto"), kJump);
  EXPECT_EQ(m.Entry(*m.host, L"dnsapi.dll", "DnsQuery_W"), kJump);
  EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
}

TEST(SweepProcessHooks, WithCleanItRestoresWhatItReportsAndSaysSo) {
  SweepMachine m;
  SweepProcessHooks(1);
  EXPECT_EQ(m.machine.console.output, Checking(500, "C:\\work\\KarvelonRemover.exe") +
                                          Checking(m.host->id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                          "\tsendto hooked... clean OK\r\n"
                                          "\tDnsQuery_A hooked... clean OK\r\n"
                                          "\tDnsQuery_W hooked... clean OK\r\n");
  // Clean must bring back the entry's own bytes, not just remove the jump, so each is compared
  // with the bytes the library was built with.
  EXPECT_EQ(m.Entry(*m.host, L"ws2_32.dll", "sendto"), std::string(hooks_test::kSendtoBytes, 5));
  EXPECT_EQ(m.Entry(*m.host, L"dnsapi.dll", "DnsQuery_A"), std::string(hooks_test::kDnsQueryBytes, 5));
  EXPECT_EQ(m.Entry(*m.host, L"dnsapi.dll", "DnsQuery_W"), std::string(hooks_test::kDnsQueryBytes, 5));
  // Processes the sweep could not name are not touched.
  EXPECT_EQ(m.Entry(*m.hidden, L"ws2_32.dll", "sendto"), kJump);
  EXPECT_EQ(m.Entry(*m.closed, L"ws2_32.dll", "sendto"), kJump);
  EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
}

TEST(SweepProcessHooks, ARestoreThatIsRefusedOrDoesNotStayIsReportedAsCleanFail) {
  struct Case {
    const char* what;
    // A pointer to a member, naming which of the two sets of process ids the case fills. It lets
    // one loop body serve both kinds of failure.
    std::set<uint32_t> winsim::MemoryControl::*writes;
  };
  const Case cases[] = {
      {"a write the process refuses", &winsim::MemoryControl::refuseWritesTo},
      {"a write that succeeds and does not stay", &winsim::MemoryControl::dropWritesTo},
  };
  // In the second case the write itself reports success, so a restore that trusted that result
  // would print "clean OK". The status has to come from what the entry holds after the write.
  for (const Case& c : cases) {
    winsim::Machine machine;
    SystemLibraries libraries(machine);
    machine.console.attached = true;
    winsim::Process& host = libraries.AddProcess(kHost, {});
    host.needsDebugPrivilege = false;
    // The entry already holds the jump, so no Patch call is needed. The host was given no
    // libraries of its own for the same reason.
    const uint32_t sendto = hooks_test::AddPageCrossingSendto(machine, host, hooks_test::kOneMapping);
    (winsim::MemoryOf(machine).*c.writes).insert(host.id);

    SweepProcessHooks(1);
    EXPECT_THAT(machine.console.output, HasSubstr(Checking(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                                  "\tsendto hooked... clean fail\r\n"))
        << c.what;
    EXPECT_EQ(EntryBytes(host, sendto), kJump) << c.what;
    EXPECT_THAT(machine.OpenResources(), IsEmpty()) << c.what;
  }
}

TEST(SweepProcessHooks, WithoutCleanNoPageOfAnyProcessChangesItsBytesOrProtection) {
  SweepMachine m;
  // An entry across two pages of different protections, as well.
  winsim::Process& odd = m.libraries.AddProcess(L"C:\\odd.exe", {});
  odd.needsDebugPrivilege = false;
  hooks_test::AddPageCrossingSendto(m.machine, odd, hooks_test::kOneMapping);
  // The targets: every process but the tool's own.
  std::vector<winsim::Process*> targets{m.host, m.hidden, m.closed, &odd};
  // Filled in the order of `targets`, so before[k] belongs to targets[k].
  std::vector<std::map<uint32_t, hooks_test::PageState>> before;
  // Taken after the last change to the setup and right before the sweep, so any difference comes
  // from the sweep itself.
  for (winsim::Process* process : targets) before.push_back(hooks_test::PagesOf(*process));

  SweepProcessHooks(0);
  EXPECT_THAT(m.machine.console.output, HasSubstr(Checking(odd.id, "C:\\odd.exe") + "\tsendto hooked... \r\n"));
  // Compares whole page maps, so a protection that was changed for reading and not put back fails
  // the test even where the bytes are the same.
  for (size_t k = 0; k < targets.size(); ++k)
    EXPECT_TRUE(hooks_test::PagesOf(*targets[k]) == before[k])
        << "process " << targets[k]->id << ": a page's bytes or protection changed";
}

TEST(SweepProcessHooks, ChecksAllSevenExportsInTheirOrder) {
  winsim::Machine machine;
  SystemLibraries libraries(machine);
  machine.console.attached = true;
  // ntdll.dll is not named here although its export is patched below: AddProcess supplies it
  // unasked.
  winsim::Process& host = libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll", L"netapi32.dll"});
  host.needsDebugPrivilege = false;
  // The order of this table is part of the test, since the expected console lines are built from
  // it one after another.
  const std::pair<const wchar_t*, const char*> exports[] = {
      {L"ntdll.dll", "ZwQueryInformationProcess"}, {L"ws2_32.dll", "sendto"},
      {L"dnsapi.dll", "DnsQuery_A"},               {L"dnsapi.dll", "DnsQuery_W"},
      {L"dnsapi.dll", "DnsQuery_UTF8"},            {L"dnsapi.dll", "Query_Main"},
      {L"netapi32.dll", "NetpwPathCannonicalize"},
  };
  std::string lines;
  // Patches each export and adds its line in the same pass, so the table stays the single place
  // that lists them.
  for (const auto& entry : exports) {
    Patch(host, libraries.Address(host, entry.first, entry.second));
    lines += std::string("\t") + entry.second + " hooked... clean OK\r\n";
  }
  SweepProcessHooks(1);
  EXPECT_EQ(machine.console.output, Checking(500, "C:\\work\\KarvelonRemover.exe") +
                                        Checking(host.id, "C:\\WINDOWS\\system32\\svchost.exe") + lines);
  // Checks that the jump is gone from all seven; the exact bytes of a restored entry are compared
  // in the test of Clean above.
  for (const auto& entry : exports)
    EXPECT_NE(EntryBytes(host, libraries.Address(host, entry.first, entry.second)), kJump) << entry.second;
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

TEST(SweepProcessHooks, VisitsEveryProcessHoweverManyThereAre) {
  winsim::Machine machine;
  machine.console.attached = true;
  // These processes are added without libraries or patches, so a "Checking" line is all that each
  // may print.
  for (int k = 0; k < 1100; ++k) machine.processes.Add(L"C:\\p.exe", L"p").needsDebugPrivilege = false;
  SweepProcessHooks(0);
  std::string expected = Checking(500, "C:\\work\\KarvelonRemover.exe");
  // Starts at 1 because the first process in the list is the tool's own, already expected with id
  // 500.
  for (size_t k = 1; k < machine.processes.list.size(); ++k)
    expected += Checking(machine.processes.list[k]->id, "C:\\p.exe");
  EXPECT_EQ(machine.console.output, expected);
}

}  // namespace
