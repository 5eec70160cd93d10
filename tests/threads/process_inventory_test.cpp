// The process list, the command line read from the environment block, the
// module list with its log lines, and the rule by which a pair selects.
#include <gtest/gtest.h>

#include "thread_scan_fixture.h"

namespace {

using namespace threads_scenario;

// The log line that opens a selected process's part: its id, then its image path, each in
// brackets.
std::wstring Header(const winsim::Process& process, const std::wstring& path) {
  return L"[" + std::to_wstring(process.id) + L"] [" + path + L"]...\n";
}

// The processes a pair selected, by their log headers.
size_t Selected(const std::vector<std::wstring>& messages, const winsim::Process& process) {
  // Compares the id's digits plus three characters: for id 1200 the 7 characters "[1200] ". The
  // closing bracket keeps id 12 from matching 120, and module lines begin with a tab, so they
  // never count. A result of 2 would mean that the process was listed twice.
  size_t count = 0;
  for (const auto& message : messages)
    if (message.compare(0, std::to_wstring(process.id).size() + 3, L"[" + std::to_wstring(process.id) + L"] ") == 0)
      ++count;
  return count;
}

TEST_F(ThreadScanTest, ThePairRule) {
  StartUp();
  winsim::Process& lower = AddServiceHost(machine, L"C:\\WINDOWS\\system32\\svchost.exe -k netsvcs");
  winsim::Process& mixed = AddServiceHost(machine, L"svchost.exe -k NetSvcs");
  winsim::Process& other = AddServiceHost(machine, L"svchost.exe -k LocalService");
  winsim::Process& services = AddServiceHost(machine, L"services.exe", L"C:\\WINDOWS\\system32\\services.exe");
  // A pair selects when its fragment occurs in the lower-cased command line and its name equals
  // the image's file name in any case. An empty half accepts everything, but "svchost" without its
  // extension matches nothing.
  struct {
    const wchar_t* fragment;
    const wchar_t* name;
    bool lower, mixed, other, services;
  } cases[] = {
      {L"-k netsvcs", L"svchost.exe", true, true, false, false},
      {L"-k NetSvcs", L"svchost.exe", false, false, false, false},  // the fragment is not lower-cased
      {L"-k netsvcs", L"SVCHOST.EXE", true, true, false, false},
      {L"", L"services.exe", false, false, false, true},
      {L"", L"", true, true, true, true},
      {L"-k", L"", true, true, true, false},
      {L"netsvcs", L"svchost", false, false, false, false},
  };
  for (const auto& c : cases) {
    // Each case scans afresh and takes only the messages added since the last look, so the
    // expected count is 1 or 0 and does not grow from case to case.
    Scan({{c.fragment, c.name}});
    auto messages = NewMessages();
    std::string label = testing::PrintToString(std::wstring(c.fragment) + L" / " + c.name);
    EXPECT_EQ(Selected(messages, lower), c.lower ? 1u : 0u) << label;
    EXPECT_EQ(Selected(messages, mixed), c.mixed ? 1u : 0u) << label;
    EXPECT_EQ(Selected(messages, other), c.other ? 1u : 0u) << label;
    EXPECT_EQ(Selected(messages, services), c.services ? 1u : 0u) << label;
  }
  // After all the scans the only resources open are the log files; a process or thread handle kept
  // by a scan would show here.
  EXPECT_THAT(machine.OpenResources(), testing::Each(testing::HasSubstr("ZelvaneLog")));
}

TEST_F(ThreadScanTest, TheCommandLineUpTo2048Bytes) {
  StartUp();
  // "svchost.exe -k netsvcs " has 23 characters and "tail" 4, so the filling brings the text to
  // 1024 characters, which is 2048 bytes. The fragment "tail" matches only if the text is read to
  // its very end.
  std::wstring full = L"svchost.exe -k netsvcs " + std::wstring(1024 - 23 - 4, L'x') + L"tail";
  ASSERT_EQ(full.size(), 1024u);
  winsim::Process& exact = AddServiceHost(machine, full);
  // One character more makes 2050 bytes, just over the limit.
  winsim::Process& longer = AddServiceHost(machine, full + L"!");
  Scan({{L"tail", L""}});
  auto messages = NewMessages();
  EXPECT_EQ(Selected(messages, exact), 1u);
  EXPECT_EQ(Selected(messages, longer), 0u);  // not read at all, so even "-k netsvcs" fails
  Scan({{L"-k netsvcs", L""}});
  EXPECT_EQ(Selected(NewMessages(), longer), 0u);
}

TEST_F(ThreadScanTest, ACommandLineThatCannotBeReadIsEmpty) {
  StartUp();
  winsim::Process& noPeb = AddServiceHost(machine);
  // Each of the three hosts breaks another link of the chain the reader follows: the environment
  // block itself, the pointer to the process parameters at its offset 0x10, and the pointer to the
  // command line's text at offset 0x44 of those parameters.
  noPeb.memory.Unmap(noPeb.peb);
  winsim::Process& noParameters = AddServiceHost(machine);
  noParameters.memory.WriteWord(noParameters.peb + 0x10, 0x00000800);
  winsim::Process& noText = AddServiceHost(machine);
  noText.memory.WriteWord(noText.processParameters + 0x44, 0x00000800);
  // An intact host added last: its selection shows that the failures before it do not end the
  // scan.
  winsim::Process& readable = AddServiceHost(machine);
  Scan();
  auto messages = NewMessages();
  EXPECT_EQ(Selected(messages, noPeb), 0u);
  EXPECT_EQ(Selected(messages, noParameters), 0u);
  EXPECT_EQ(Selected(messages, noText), 0u);
  EXPECT_EQ(Selected(messages, readable), 1u);
}

TEST_F(ThreadScanTest, WithoutNtQueryInformationProcessNoCommandLineIsRead) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  machine.processes.RemoveLibraryFunction(L"ntdll.dll", "NtQueryInformationProcess");
  Scan();
  EXPECT_EQ(Selected(NewMessages(), host), 0u);
  // An empty fragment also accepts an empty command line, so the name alone still selects the
  // host. Listing processes does not depend on the removed function.
  Scan({{L"", L"svchost.exe"}});
  EXPECT_EQ(Selected(NewMessages(), host), 1u);
}

TEST_F(ThreadScanTest, TheProcessListSkipsId0AndHoldsEveryProcessPast1024) {
  StartUp();
  winsim::Process& idle = machine.processes.AddWithId(0, L"", L"");
  std::vector<winsim::Process*> hosts;
  while (machine.processes.list.size() < 1030) hosts.push_back(&AddServiceHost(machine));
  // Ids are listed in ascending order: the last host's lies past the first 1024.
  winsim::Process& last = *hosts.back();
  // The thread is put in the last host to prove that a process past the first 1024 is examined and
  // not merely listed.
  winsim::Thread& worm =
      AddFramedThread(last, Frame::kNtdllThread, winsim::NtdllStartReturn(machine), MapPrivateCode(last));
  EXPECT_EQ(Scan(), 1);
  EXPECT_EQ(WormThreads(), std::vector<uint32_t>{worm.id});
  auto messages = NewMessages();
  EXPECT_EQ(Selected(messages, idle), 0u);
  // Lines that start with "[" are headers, so this asks for one per added host and none for the
  // processes that were there before.
  EXPECT_EQ(MessagesStartingWith(messages, L"[").size(), hosts.size());
}

TEST_F(ThreadScanTest, TheHeaderAndOneLinePerModule) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  host.AddModule(L"C:\\WINDOWS\\system32\\extra.dll", 0, 0x3000);
  Scan();
  auto messages = NewMessages();
  std::vector<std::wstring> expected = {Header(host, host.imagePath)};
  for (const auto& module : host.modules)
    expected.push_back(L"\t[" + module.path + L"] [" + Hex8(module.base) + L"] [" + Hex8(module.size) + L"]\n");
  // Guards the range below, which would run past the end of a shorter list. Only the first
  // messages are compared; what follows the module lines is left open.
  ASSERT_GE(messages.size(), expected.size());
  EXPECT_EQ(std::vector<std::wstring>(messages.begin(), messages.begin() + expected.size()), expected);
}

TEST_F(ThreadScanTest, TheHeaderNamesTheImageByItsLongPath) {
  StartUp();
  machine.files.PutFile(L"C:\\Program Files\\Karv Host\\svchost.exe", std::string("MZ"));
  // Both folders get a short name, so the path below is right only when each of its parts is
  // expanded.
  machine.files.SetShortName(L"C:\\Program Files", L"PROGRA~1");
  machine.files.SetShortName(L"C:\\Program Files\\Karv Host", L"KARVHO~1");
  winsim::Process& host = machine.processes.Add(L"C:\\PROGRA~1\\KARVHO~1\\svchost.exe", L"svchost.exe -k netsvcs");
  Scan();
  auto messages = NewMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), Header(host, L"C:\\Program Files\\Karv Host\\svchost.exe")),
            messages.end());
}

TEST_F(ThreadScanTest, AllModulesAreListedPast256) {
  StartUp(kXp);
  winsim::Process& many = AddServiceHost(machine);
  // These come on top of the modules the host already has, so the list is well past 256 entries.
  for (int k = 0; k < 300; ++k) many.AddModule(L"C:\\app\\m" + std::to_wstring(k) + L".dll", 0, 0x2000);
  // A thread that starts in the last module is not the worm's.
  AddFramedThread(many, Frame::kThread18, winsim::ThreadStartReturn(machine), many.modules.back().base + 0x10);
  // With a list cut at 256 the start address would lie in no known module and the thread would be
  // taken for the worm's, giving 1 instead of 0.
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(MessagesStartingWith(NewMessages(), L"\t[C:\\app\\m").size(), 300u);
}

TEST_F(ThreadScanTest, AModuleListingThatFailsWithPartialCopyIsTakenAgainWhole) {
  StartUp(kXp);
  winsim::Process& host = AddServiceHost(machine);
  host.AddModule(L"C:\\WINDOWS\\system32\\extra.dll", 0, 0x3000);
  const uint32_t reference = winsim::ThreadStartReturn(machine);
  // This thread starts in the module listed last. If the scan kept a list that lacked it, the
  // thread would be counted along with the worm's and the result would be 2.
  AddFramedThread(host, Frame::kThread18, reference, host.modules.back().base + 0x10);
  winsim::Thread& worm = AddFramedThread(host, Frame::kThread18, reference, MapPrivateCode(host));
  // The first listing fails as one taken while the loader changes the list, naming the size it needs.
  host.enumModulesFailure = {ERROR_PARTIAL_COPY, static_cast<uint32_t>(host.modules.size() * sizeof(HMODULE)), true};
  EXPECT_EQ(Scan(), 1);
  EXPECT_EQ(WormThreads(), std::vector<uint32_t>{worm.id});
  // A listing that succeeds on the second try leaves the scan complete.
  EXPECT_EQ(Complete(), 1);
  auto messages = NewMessages();
  // Lines left over from the failed listing would shift this sequence, so the match also shows
  // that each module is logged once and in order.
  std::vector<std::wstring> expected = {Header(host, host.imagePath)};
  for (const auto& module : host.modules)
    expected.push_back(L"\t[" + module.path + L"] [" + Hex8(module.base) + L"] [" + Hex8(module.size) + L"]\n");
  ASSERT_GE(messages.size(), expected.size());
  EXPECT_EQ(std::vector<std::wstring>(messages.begin(), messages.begin() + expected.size()), expected);
}

TEST_F(ThreadScanTest, AProcessThatCannotBeOpenedGivesOnlyItsHeader) {
  StartUp();
  // A standard user's token, under which the scan cannot open the host.
  machine.token.MakeStandardUser();
  winsim::Process& host = AddServiceHost(machine);
  Scan({{L"", L""}});
  auto messages = NewMessages();
  EXPECT_EQ(Selected(messages, host), 1u);
  // The process list still gives the id, but the image path stays empty when the process cannot be
  // opened.
  EXPECT_NE(std::find(messages.begin(), messages.end(), Header(host, L"")), messages.end());
  // A pair without a process name does not make the System process, or any
  // other that refuses opening, leave the scan incomplete.
  EXPECT_EQ(Complete(), 1);
}

}  // namespace
