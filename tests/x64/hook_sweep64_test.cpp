// The 64-bit build's hook sweep on 64-bit Windows: a patched sendto found
// and restored in a native 64-bit process (PE32+ ws2_32.dll above 4 GB) and
// in a WOW64 process (PE32 ws2_32.dll from SysWOW64), on Windows 7 and on
// Wine, which names the WOW64 process's library in system32.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/whole_run.h"
#include "winsim/system/system.h"
#include "x64/hook_machine64.h"

namespace {

using hooks64_test::EntryBytes;
using hooks64_test::k32BitWs2;
using hooks64_test::k64BitWs2;

struct HookedMachine : ::testing::TestWithParam<bool> {
  support::WholeRun run;
  winsim::Process& native = run.machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe",
                                                      L"C:\\Windows\\system32\\svchost.exe -k LocalService");
  winsim::Process& wow64 = run.machine.processes.Add(L"C:\\Program Files (x86)\\Agent\\agent.exe", L"agent.exe",
                                                     winsim::ProcessKind::kWow64);
  uint64_t nativeSendto = hooks64_test::LoadWs2(run.machine, native, k64BitWs2);
  uint64_t wow64Sendto = hooks64_test::LoadWs2(run.machine, wow64, k32BitWs2);

  HookedMachine() {
    if (GetParam()) winsim::MakeWine64(run.machine);
    hooks64_test::Patch(native, nativeSendto);
    hooks64_test::Patch(wow64, wow64Sendto);
  }
  // Report.log names both processes, each with its patched sendto and `status`.
  void ExpectReported(const std::wstring& status) {
    const std::wstring text = run.ReportText();
    for (const std::wstring& process : {std::to_wstring(native.id) + L")C:\\Windows\\system32\\svchost.exe",
                                        std::to_wstring(wow64.id) + L")C:\\Program Files (x86)\\Agent\\agent.exe"})
      EXPECT_NE(text.find(L"(" + process + L"\r\n\r\n\tsendto hooked... " + status + L"\r\n"), std::wstring::npos)
          << std::string(text.begin(), text.end());
  }
};

TEST_P(HookedMachine, ThePatchedEntriesAreFoundInBothKindsOfProcess) {
  EXPECT_EQ(run.Run({L"-s"}), 0);
  ExpectReported(L"");
  EXPECT_EQ(EntryBytes(native, nativeSendto), hooks64_test::kJumpBytes);
}

TEST_P(HookedMachine, CleaningRestoresTheFilesBytesAbove4GBAndInTheWow64View) {
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run({L"-s"}), 0);
  ExpectReported(L"clean OK");
  EXPECT_EQ(EntryBytes(native, nativeSendto), std::string(k64BitWs2.sendto, 5));
  // The WOW64 process's from SysWOW64, never from its PE32+ twin in system32.
  EXPECT_EQ(EntryBytes(wow64, wow64Sendto), std::string(k32BitWs2.sendto, 5));
  EXPECT_EQ(hooks64_test::NotCheckedArray(run), hooks64_test::NotCheckedOf({}));
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Windows7AndWine, HookedMachine, ::testing::Bool());

}  // namespace
