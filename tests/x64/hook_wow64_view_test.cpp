// Whole runs of the 64-bit build with Clean=1 over a WOW64 process whose
// 32-bit sendto is patched (hook_sweep64_test.cpp restores it): a file that
// is not its loaded PE32 image (another build in SysWOW64, or the PE32+
// twin in system32) is no evidence, whether the process names its library
// in SysWOW64 (Windows 7) or in system32 (Wine); and on Windows XP x64,
// which cannot list a WOW64 process's 32-bit modules, it is not checked.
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
  auto anotherBuild = [](winsim::Machine& m) {
    hooks64_test::ChangeFile(m, k32BitWs2.file, hooks64_test::kTimeDateStampAt, hooks64_test::kWs2TimeDateStamp + 1);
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

TEST(HookWow64View, OnWindowsXpX64AWow64ProcessIsNamedThenNotCheckedAndLeftAsItIs) {
  Wow64Machine m;
  winsim::MakeWindowsXp64(m.run.machine);
  // A native process beside it is checked and restored as ever.
  winsim::Process& host =
      m.run.machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k LocalService");
  const uint64_t hostSendto = hooks64_test::LoadWs2(m.run.machine, host, k64BitWs2);
  hooks64_test::Patch(host, hostSendto);
  m.run.WriteOptions("[options]\r\nClean=1\r\n");
  const auto before = hooks64_test::PagesOf(m.agent);

  EXPECT_EQ(m.run.Run(), 0);
  const std::string console = m.run.ConsoleBytes();
  EXPECT_THAT(console, testing::HasSubstr(support::SweepLine(m.agent.id, "C:\\Program Files (x86)\\Agent\\agent.exe") +
                                          support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                          "\tsendto hooked... clean OK\r\n"));
  const std::vector<std::wstring> messages = m.run.DebugMessages();
  const std::wstring visit = L"\nChecking Process : (" + std::to_wstring(m.agent.id) + L")" + kAgent + L"\n";
  const auto named = std::find(messages.begin(), messages.end(), visit);
  ASSERT_NE(named, messages.end());
  ASSERT_NE(named + 1, messages.end());
  EXPECT_EQ(named[1],
            L"Process [" + std::to_wstring(m.agent.id) + L"] not checked: its 32-bit modules cannot be listed\n");
  EXPECT_EQ(hooks64_test::DebugLinesStartingWith(m.run, L"Process ["), std::vector<std::wstring>{named[1]});
  EXPECT_EQ(hooks64_test::NotCheckedArray(m.run),
            hooks64_test::NotCheckedOf({hooks64_test::NotCheckedEntry(m.agent.id, "null", "wow64ModulesUnlisted")}));
  EXPECT_TRUE(hooks64_test::PagesOf(m.agent) == before) << "a page's bytes or protection changed";
  EXPECT_EQ(hooks64_test::EntryBytes(host, hostSendto), std::string(k64BitWs2.sendto, 5));
  EXPECT_THAT(m.run.LeftOpen(), testing::IsEmpty());
}

}  // namespace
