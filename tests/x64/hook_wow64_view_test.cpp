// Whole runs of the 64-bit build with Clean=1 over a WOW64 process whose
// 32-bit sendto is patched (hook_sweep64_test.cpp restores it): a file that
// is not its loaded PE32 image (another build in SysWOW64, or the PE32+
// twin in system32) is no evidence, whether the process names its library
// in SysWOW64 (Windows 7) or in system32 (Wine); and on Windows XP x64,
// which has no call that lists a WOW64 process's 32-bit modules, the
// process's own loader list names them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/whole_run.h"
#include "winsim/system/system.h"
#include "x64/hook_machine64.h"

namespace {

using hooks64_test::k32BitWs2;
using hooks64_test::k64BitWs2;

const wchar_t kAgent[] = L"C:\\Program Files (x86)\\Agent\\agent.exe";

// A WOW64 process with the 32-bit ws2_32.dll patched, and the 64-bit twin in system32.
struct Wow64Machine {
  support::WholeRun run;
  winsim::Process& agent = run.machine.processes.Add(kAgent, L"agent.exe", winsim::ProcessKind::kWow64);
  uint64_t sendto = hooks64_test::LoadWs2(run.machine, agent, k32BitWs2);
  Wow64Machine() {
    run.machine.files.PutFile(k64BitWs2.file, hooks64_test::Ws2File(k64BitWs2));
    hooks64_test::Patch(agent, sendto);
  }
};

TEST(HookWow64View, AFileThatIsNotTheLoadedPe32ImageIsNoEvidenceAndNothingIsWritten) {
  struct Case {
    const char* what;
    bool wine;
    std::function<void(winsim::Machine&)> arrange;
    const wchar_t* library;  // as the process reports it
  };
  // Another build whose sendto lies elsewhere.
  auto anotherBuild = [](winsim::Machine& m) {
    winsim::PeImageBuilder builder = hooks64_test::Ws2Builder(k32BitWs2);
    builder.SetTimeDateStamp(hooks64_test::kWs2TimeDateStamp + 1);
    builder.AddFunction("recv", "\x8b\xff\x55\x8b\xec\xc3");
    builder.AddFunction("sendto", std::string(k32BitWs2.sendto, 5) + "\xc3");
    m.files.PutFile(k32BitWs2.file, builder.Build());
  };
  const Case cases[] = {
      {"Windows 7: another build in SysWOW64", false, anotherBuild, L"C:\\WINDOWS\\SysWOW64\\ws2_32.dll"},
      {"Wine: another build in SysWOW64", true, anotherBuild, L"C:\\WINDOWS\\system32\\ws2_32.dll"},
      // The name in system32 then stays as it is, and what is read there is the PE32+ twin.
      {"Wine, the WOW64 folder unknown", true,
       [](winsim::Machine& m) { m.processes.RemoveLibraryFunction(L"kernel32.dll", "GetSystemWow64DirectoryW"); },
       L"C:\\WINDOWS\\system32\\ws2_32.dll"},
  };
  for (const Case& c : cases) {
    Wow64Machine m;
    if (c.wine) winsim::MakeWine64(m.run.machine);
    c.arrange(m.run.machine);
    hooks64_test::ExpectSendtoNotChecked(m.run, m.agent, c.library, hooks64_test::kFileDiffers, c.what);
  }
}

// Windows XP x64 has no call that lists a WOW64 process's 32-bit modules:
// the process's own 32-bit loader list names them, or, where it cannot be
// followed, the process is named and not checked. A native process beside
// it is checked and restored as ever.
TEST(HookWow64View, OnWindowsXpX64AWow64ProcessIsCheckedThroughIts32BitLoaderListOrNotAtAll) {
  // The loader list's memory-order head in PEB_LDR_DATA32, and an entry's forward link.
  auto head = [](const winsim::Process& p) { return p.loaderData + 0x14; };
  struct Case {
    const char* what;
    std::function<void(winsim::Machine&, winsim::Process&)> damage;
    bool listed;
  };
  const Case cases[] = {
      {"the list as the loader keeps it", [](winsim::Machine&, winsim::Process&) {}, true},
      {"a list made to loop without coming back to its head",
       [&](winsim::Machine&, winsim::Process& p) {
         const uint32_t first = p.memory.ReadWord(head(p));
         const uint32_t last = p.memory.ReadWord(head(p) + 4);
         p.memory.WriteWord(last, first);
       },
       true},
      {"class 26 names no 32-bit PEB (as Wine answers)",
       [](winsim::Machine& m, winsim::Process&) { winsim::SystemOf(m).wow64InformationIsOne = true; }, false},
      {"the 32-bit PEB names no loader data",
       [](winsim::Machine&, winsim::Process& p) { p.memory.WriteWord(p.peb + 0x0C, 0); }, false},
      {"an entry's link leads into memory that is not there",
       [&](winsim::Machine&, winsim::Process& p) { p.memory.WriteWord(p.memory.ReadWord(head(p)), 0x5EAD0000); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wow64Machine m;
    winsim::MakeWindowsXp64(m.run.machine);
    winsim::Process& host =
        m.run.machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k LocalService");
    const uint64_t hostSendto = hooks64_test::LoadWs2(m.run.machine, host, k64BitWs2);
    hooks64_test::Patch(host, hostSendto);
    c.damage(m.run.machine, m.agent);
    m.run.WriteOptions("[options]\r\nClean=1\r\n");
    const auto before = hooks64_test::PagesOf(m.agent);

    EXPECT_EQ(m.run.Run(), 0);
    const std::string agentLine = support::SweepLine(m.agent.id, "C:\\Program Files (x86)\\Agent\\agent.exe");
    const std::string hostLines =
        support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") + "\tsendto hooked... clean OK\r\n";
    const std::wstring notChecked =
        L"Process [" + std::to_wstring(m.agent.id) + L"] not checked: its 32-bit modules cannot be listed\n";
    const std::vector<std::wstring> messages = m.run.DebugMessages();
    const std::wstring visit = L"\nChecking Process : (" + std::to_wstring(m.agent.id) + L")" + kAgent + L"\n";
    const auto named = std::find(messages.begin(), messages.end(), visit);
    ASSERT_NE(named, messages.end());
    // After what is said about the catalog's ntdll.dll, which has no file here.
    auto after = named + 1;
    if (after != messages.end() && after->find(L"ntdll.dll in process") != std::wstring::npos) ++after;
    ASSERT_NE(after, messages.end());
    if (c.listed) {
      EXPECT_THAT(m.run.ConsoleBytes(), testing::HasSubstr(agentLine + "\tsendto hooked... clean OK\r\n" + hostLines));
      // The bytes found reach Debug.log before the restore.
      ASSERT_NE(after + 1, messages.end());
      EXPECT_THAT(after[0], testing::StartsWith(L"Hooked sendto in process [" + std::to_wstring(m.agent.id) + L"]: "));
      EXPECT_EQ(after[1], L"\tsendto hooked... clean OK\n");
      EXPECT_EQ(hooks64_test::EntryBytes(m.agent, m.sendto), std::string(k32BitWs2.sendto, 5));
      EXPECT_EQ(hooks64_test::NotCheckedArray(m.run), hooks64_test::NotCheckedOf({}));
    } else {
      EXPECT_THAT(m.run.ConsoleBytes(), testing::HasSubstr(agentLine + hostLines));
      EXPECT_EQ(*after, notChecked);
      EXPECT_EQ(hooks64_test::DebugLinesStartingWith(m.run, L"Process ["), std::vector<std::wstring>{notChecked});
      EXPECT_EQ(hooks64_test::NotCheckedArray(m.run),
                hooks64_test::NotCheckedOf({hooks64_test::NotCheckedEntry(m.agent.id, "null", "wow64ModulesUnlisted")}));
      EXPECT_TRUE(hooks64_test::PagesOf(m.agent) == before) << "a page's bytes or protection changed";
    }
    EXPECT_EQ(hooks64_test::EntryBytes(host, hostSendto), std::string(k64BitWs2.sendto, 5));
    EXPECT_THAT(m.run.LeftOpen(), testing::IsEmpty());
  }
}

}  // namespace
