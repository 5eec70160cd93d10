// Whole runs with patched exports: reported with and without Clean, restored
// with it, and never a reason to withhold the verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hooks/hook_machine.h"
#include "support/whole_run.h"

namespace {

using hooks_test::EntryBytes;
using testing::IsEmpty;

const wchar_t kHost[] = L"C:\\WINDOWS\\system32\\svchost.exe";
const std::string kJump(reinterpret_cast<const char*>(hooks_test::kJump), 5);

struct PatchedRun {
  PatchedRun() : libraries(run.machine) {
    host = &libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll"});
    sendto = libraries.Address(*host, L"ws2_32.dll", "sendto");
    query = libraries.Address(*host, L"dnsapi.dll", "DnsQuery_A");
    hooks_test::Patch(*host, sendto);
    hooks_test::Patch(*host, query);
  }
  // Console lines of the sweep, the verdict and the prompt.
  std::string Tail(const char* status) const {
    return "\r\nChecking Process : (500)C:\\work\\KarvelonRemover.exe\r\n"
           "\r\nChecking Process : (" + std::to_string(host->id) + ")C:\\WINDOWS\\system32\\svchost.exe\r\n"
           "\tsendto hooked... " + status + "\r\n\tDnsQuery_A hooked... " + status + "\r\n"
           "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n";
  }
  std::wstring ReportTail(const wchar_t* status) const {
    return L"\r\nChecking Process : (" + std::to_wstring(host->id) + L")C:\\WINDOWS\\system32\\svchost.exe\r\n\r\n"
           L"\tsendto hooked... " + status + L"\r\n\r\n\tDnsQuery_A hooked... " + status + L"\r\n\r\n"
           L"Congratulations! Your system is clean!\r\n\r\n";
  }
  support::WholeRun run;
  hooks_test::SystemLibraries libraries;
  winsim::Process* host;
  uint32_t sendto, query;
};

TEST(HookSweepRun, WithoutCleanPatchedExportsAreReportedLeftAsTheyAreAndTheVerdictStands) {
  PatchedRun r;
  EXPECT_EQ(r.run.Run(), 0);
  EXPECT_EQ(r.run.ConsoleBytes(), "Scanning, please wait...\r\n\r\n" + r.Tail(""));
  const std::wstring report = r.run.ReportText();
  EXPECT_EQ(report.substr(report.size() - r.ReportTail(L"").size()), r.ReportTail(L""));
  auto messages = r.run.DebugMessages();
  EXPECT_THAT(messages, testing::Contains(std::wstring(L"\tsendto hooked... \n")));
  EXPECT_EQ(EntryBytes(*r.host, r.sendto), kJump);
  EXPECT_EQ(EntryBytes(*r.host, r.query), kJump);
  EXPECT_THAT(r.run.LeftOpen(), IsEmpty());
}

TEST(HookSweepRun, WithCleanPatchedExportsAreRestoredAndReportedCleanOk) {
  PatchedRun r;
  r.run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(r.run.Run(), 0);
  EXPECT_EQ(r.run.ConsoleBytes(), "Scanning, please wait...\r\n\r\n" + r.Tail("clean OK"));
  const std::wstring report = r.run.ReportText();
  EXPECT_EQ(report.substr(report.size() - r.ReportTail(L"clean OK").size()), r.ReportTail(L"clean OK"));
  EXPECT_EQ(EntryBytes(*r.host, r.sendto), std::string(hooks_test::kSendtoBytes, 5));
  EXPECT_EQ(EntryBytes(*r.host, r.query), std::string(hooks_test::kDnsQueryBytes, 5));
  EXPECT_THAT(r.run.LeftOpen(), IsEmpty());
}

TEST(HookSweepRun, ARestoreThatFailsIsReportedAndTheVerdictStillStands) {
  support::WholeRun run;
  hooks_test::SystemLibraries libraries(run.machine);
  winsim::Process& host = libraries.AddProcess(kHost, {});
  const uint32_t sendto = hooks_test::AddUnrestorableSendto(run.machine, host);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(run.ConsoleBytes(), testing::EndsWith(")C:\\WINDOWS\\system32\\svchost.exe\r\n"
                                                    "\tsendto hooked... clean fail\r\n"
                                                    "Congratulations! Your system is clean!\r\n"
                                                    "Press any key to exit...\r\n"));
  EXPECT_EQ(EntryBytes(host, sendto), kJump);
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

}  // namespace
