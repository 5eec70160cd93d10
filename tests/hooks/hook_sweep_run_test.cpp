// Whole runs with patched exports: reported with and without Clean, restored
// with it, and never a reason to withhold the verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hooks/hook_machine.h"
#include "hooks/image_bytes.h"
#include "support/whole_run.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/memory_control.h"
#include "winsim/processes/module_image.h"
#include "winsim/system/system.h"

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
  const uint32_t sendto = hooks_test::AddPageCrossingSendto(run.machine, host, hooks_test::kOneMapping);
  winsim::MemoryOf(run.machine).refuseWritesTo.insert(host.id);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(run.ConsoleBytes(), testing::EndsWith(")C:\\WINDOWS\\system32\\svchost.exe\r\n"
                                                    "\tsendto hooked... clean fail\r\n"
                                                    "Congratulations! Your system is clean!\r\n"
                                                    "Press any key to exit...\r\n"));
  EXPECT_EQ(EntryBytes(host, sendto), kJump);
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// The lines of Debug.log that begin with `start`.
std::vector<std::wstring> DebugLinesStartingWith(const support::WholeRun& run, const std::wstring& start) {
  std::vector<std::wstring> lines;
  for (const std::wstring& message : run.DebugMessages())
    if (message.compare(0, start.size(), start) == 0) lines.push_back(message);
  return lines;
}

// The "notChecked" array of Summary.json, as written.
std::string NotCheckedArray(const support::WholeRun& run) {
  const std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
  size_t from = summary.find("  \"notChecked\": ["), to = summary.find("\n  \"cleaning\"");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  return from == std::string::npos || to == std::string::npos ? summary : summary.substr(from, to - from);
}

std::string Entry(uint32_t processId, const std::string& library, const std::string& reason) {
  return "    {\n      \"processId\": " + std::to_string(processId) + ",\n      \"library\": " + library +
         ",\n      \"reason\": \"" + reason + "\"\n    }";
}

TEST(HookSweepRun, ExportsWithoutEvidenceAreLeftAsTheyAreNamedInDebugLogAndListedOncePerLibrary) {
  support::WholeRun run;
  hooks_test::SystemLibraries libraries(run.machine);
  winsim::Process& host = libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll"});
  const uint32_t sendto = libraries.Address(host, L"ws2_32.dll", "sendto");
  const uint32_t query = libraries.Address(host, L"dnsapi.dll", "DnsQuery_A");
  hooks_test::Patch(host, sendto);
  hooks_test::Patch(host, query);
  // ws2_32.dll's headers wiped in memory; dnsapi.dll's file replaced by another build.
  host.memory.WriteHalf(host.ModuleNamed(L"ws2_32.dll")->base, 0);
  const std::wstring dnsapi = hooks_test::SystemLibraries::Path(L"dnsapi.dll");
  std::string file = run.machine.files.Contents(dnsapi);
  hooks_test::Put32(file, 0x80 + 8, 0x4802BDC6);
  run.machine.files.PutFile(dnsapi, file);
  // A netapi32.dll whose export lies beyond its image.
  winsim::Process& odd = libraries.AddProcess(L"C:\\odd.exe", {});
  winsim::PeImageBuilder builder(0x5B860000);
  builder.AddFunction("NetpwPathCanonicalize", "\x8b\xff\x55\x8b\xec\xc3");
  builder.AddExport("NetpwPathCannonicalize", 0x90000);
  run.machine.files.PutFile(L"C:\\odd\\netapi32.dll", builder.Build());
  winsim::MapModuleImage(odd, L"C:\\odd\\netapi32.dll", 0x5B860000);

  run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  // dnsapi.dll's image has the new file's content: its hook is found, and
  // restored since the bytes after the five are the file's too.
  EXPECT_THAT(run.ConsoleBytes(), testing::EndsWith(support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                                    "\tDnsQuery_A hooked... clean OK\r\n" +
                                                    support::SweepLine(odd.id, "C:\\odd.exe") +
                                                    "Congratulations! Your system is clean!\r\n"
                                                    "Press any key to exit...\r\n"));
  EXPECT_EQ(EntryBytes(host, sendto), kJump);
  EXPECT_EQ(EntryBytes(host, query), std::string(hooks_test::kDnsQueryBytes, 5));

  const std::wstring in = L" in process [" + std::to_wstring(host.id) + L"] not checked: ";
  const std::wstring altered = L" of C:\\WINDOWS\\system32\\dnsapi.dll in process [" + std::to_wstring(host.id) +
                               L"] checked by content alone: the loaded headers differ from the file's\n";
  EXPECT_EQ(DebugLinesStartingWith(run, L"Export "),
            (std::vector<std::wstring>{
                L"Export sendto of C:\\WINDOWS\\system32\\ws2_32.dll" + in + L"the image headers cannot be read\n",
                L"Export DnsQuery_A" + altered, L"Export DnsQuery_W" + altered, L"Export DnsQuery_UTF8" + altered,
                L"Export Query_Main" + altered,
                L"Export NetpwPathCannonicalize of C:\\odd\\netapi32.dll in process [" + std::to_wstring(odd.id) +
                    L"] not checked: the entry lies outside the image\n"}));
  EXPECT_EQ(NotCheckedArray(run),
            "  \"notChecked\": [\n" +
                Entry(host.id, "\"C:\\\\WINDOWS\\\\system32\\\\ws2_32.dll\"", "headersUnreadable") + ",\n" +
                Entry(host.id, "\"C:\\\\WINDOWS\\\\system32\\\\dnsapi.dll\"", "headersAltered") + ",\n" +
                Entry(odd.id, "\"C:\\\\odd\\\\netapi32.dll\"", "entryOutsideImage") + "\n  ],");
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST(HookSweepRun, UnderWow64ANative64BitProcessIsNotReadButNamedInDebugLogAndTheSummary) {
  support::WholeRun run;
  winsim::SystemOf(run.machine).wow64 = true;
  hooks_test::SystemLibraries libraries(run.machine);
  winsim::Process& native = run.machine.processes.Add(L"C:\\Windows\\explorer.exe", L"explorer.exe");
  native.native64Bit = true;
  // A 32-bit process beside it is checked as ever.
  winsim::Process& host = libraries.AddProcess(kHost, {L"ws2_32.dll"});
  hooks_test::Patch(host, libraries.Address(host, L"ws2_32.dll", "sendto"));
  // Its module is named in System32, where a 32-bit reader's open lands in
  // SysWOW64: the 32-bit file lies there.
  for (const wchar_t* library : {L"ws2_32.dll", L"ntdll.dll"}) {
    const std::wstring file = hooks_test::SystemLibraries::Path(library);
    run.machine.files.PutFile(L"C:\\WINDOWS\\SysWOW64\\" + std::wstring(library), run.machine.files.Contents(file));
  }

  run.Run();
  EXPECT_THAT(run.ConsoleBytes(), testing::Not(testing::HasSubstr("(" + std::to_string(native.id) + ")")));
  EXPECT_THAT(run.ConsoleBytes(), testing::HasSubstr(support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                                     "\tsendto hooked... \r\n"));
  EXPECT_EQ(DebugLinesStartingWith(run, L"Process ["),
            (std::vector<std::wstring>{L"Process [" + std::to_wstring(native.id) + L"] not checked: a 64-bit process\n"}));
  EXPECT_EQ(NotCheckedArray(run), "  \"notChecked\": [\n" + Entry(native.id, "null", "process64Bit") + "\n  ],");
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

}  // namespace
