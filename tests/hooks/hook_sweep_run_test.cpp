// Whole runs with patched exports: reported with and without Clean, restored
// with it, and never a reason to withhold the verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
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
// The length is passed explicitly because machine code can contain zero bytes, at which the
// constructor for C strings would stop.
const std::string kJump(reinterpret_cast<const char*>(hooks_test::kJump), 5);

// Set-up shared by the two tests that differ only in the Clean option: one host process with two
// libraries, each with one export already patched before the run starts. The tests add options if
// they need them, call Run() once, then compare the outputs with the tails built here.
struct PatchedRun {
  PatchedRun() : libraries(run.machine) {
    host = &libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll"});
    sendto = libraries.Address(*host, L"ws2_32.dll", "sendto");
    query = libraries.Address(*host, L"dnsapi.dll", "DnsQuery_A");
    // Both addresses are absolute in the host, so they serve unchanged for patching here and for
    // reading the entry bytes back after the run.
    hooks_test::Patch(*host, sendto);
    hooks_test::Patch(*host, query);
  }
  // Console lines of the sweep, the verdict and the prompt.
  std::string Tail(const char* status) const {
    // The status stands directly before the line break, so an empty one leaves "hooked... " with
    // its trailing blank, and "clean OK" gives "hooked... clean OK". The remover's own process
    // comes first with no hook lines under it. The host's id is taken from the process because the
    // simulated machine assigns it.
    return "\r\nChecking Process : (500)C:\\work\\KarvelonRemover.exe\r\n"
           "\r\nChecking Process : (" + std::to_string(host->id) + ")C:\\WINDOWS\\system32\\svchost.exe\r\n"
           "\tsendto hooked... " + status + "\r\n\tDnsQuery_A hooked... " + status + "\r\n"
           "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n";
  }
  // The report puts an empty line after each line where the console has a single line break, and
  // it ends at the verdict, without the prompt for a key.
  std::wstring ReportTail(const wchar_t* status) const {
    return L"\r\nChecking Process : (" + std::to_wstring(host->id) + L")C:\\WINDOWS\\system32\\svchost.exe\r\n\r\n"
           L"\tsendto hooked... " + status + L"\r\n\r\n\tDnsQuery_A hooked... " + status + L"\r\n\r\n"
           L"Congratulations! Your system is clean!\r\n\r\n";
  }
  // Members are initialised in the order of declaration, and `libraries` is built from
  // run.machine. `run` must therefore stay above it, or the constructor would use a machine that
  // does not exist yet.
  support::WholeRun run;
  hooks_test::SystemLibraries libraries;
  winsim::Process* host;
  uint32_t sendto, query;
};

TEST(HookSweepRun, WithoutCleanPatchedExportsAreReportedLeftAsTheyAreAndTheVerdictStands) {
  PatchedRun r;
  // Found hooks change neither the exit code nor the verdict line: the run returns 0 and still
  // congratulates.
  EXPECT_EQ(r.run.Run(), 0);
  EXPECT_EQ(r.run.ConsoleBytes(), "Scanning, please wait...\r\n\r\n" + r.Tail(""));
  const std::wstring report = r.run.ReportText();
  // Just the end of the report is compared, as long as the expected tail, so whatever the report
  // says before the sweep does not matter here. The console above is compared whole.
  EXPECT_EQ(report.substr(report.size() - r.ReportTail(L"").size()), r.ReportTail(L""));
  auto messages = r.run.DebugMessages();
  // The debug message ends in a bare line feed, unlike the console and the report, and also keeps
  // the blank before an empty status.
  EXPECT_THAT(messages, testing::Contains(std::wstring(L"\tsendto hooked... \n")));
  EXPECT_EQ(EntryBytes(*r.host, r.sendto), kJump);
  EXPECT_EQ(EntryBytes(*r.host, r.query), kJump);
  EXPECT_THAT(r.run.LeftOpen(), IsEmpty());
}

TEST(HookSweepRun, WithCleanPatchedExportsAreRestoredAndReportedCleanOk) {
  PatchedRun r;
  // Options have to be written before Run(). This line is the one difference in set-up from the
  // test above, so the restored bytes below are due to Clean.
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
  // This test makes no Patch call, yet expects the jump at this address at the end: the helper
  // returns an export that is already patched.
  const uint32_t sendto = hooks_test::AddPageCrossingSendto(run.machine, host, hooks_test::kOneMapping);
  // The write itself is refused here, while
  // AProcessThatRefusesWritingIsCheckedAndItsRestoreIsCleanFail denies the access rights needed to
  // write. Both must end in "clean fail".
  winsim::MemoryOf(run.machine).refuseWritesTo.insert(host.id);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  // The expected text starts at the closing bracket of the process id, so it does not depend on
  // which id the host was given.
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
  // Messages keep their order, so callers can compare the whole vector, and a surplus, missing or
  // swapped line fails. A message shorter than `start` simply compares unequal, since position 0
  // is valid even in an empty string.
  for (const std::wstring& message : run.DebugMessages())
    if (message.compare(0, start.size(), start) == 0) lines.push_back(message);
  return lines;
}

// The "notChecked" array of Summary.json, as written.
std::string NotCheckedArray(const support::WholeRun& run) {
  const std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
  // The cut runs from the key up to the line break before "cleaning", which must follow the array
  // in the file. The closing bracket and comma stay in the result: an empty array reads `
  // "notChecked": [],`.
  size_t from = summary.find("  \"notChecked\": ["), to = summary.find("\n  \"cleaning\"");
  // These are EXPECT and not ASSERT because gtest's fatal assertions can be used only in functions
  // returning void. The code goes on after a failure, so the return below handles a missing key
  // and yields the whole summary, which then shows up in the caller's failed comparison.
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  return from == std::string::npos || to == std::string::npos ? summary : summary.substr(from, to - from);
}

// Builds one array element with the indentation the summary uses. `library` is inserted as it is,
// so the caller supplies the quotes and doubled backslashes, or the bare word null; `reason` gets
// its quotes here.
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
  // The PE signature is at 0x80; after its 4 bytes come Machine and NumberOfSections with 2 each,
  // so 0x80 + 8 is TimeDateStamp. No other field changes: the headers differ from the loaded ones
  // while the code bytes still match, which is why the hook can be found by content. The file is
  // altered after the process has mapped the old one.
  hooks_test::Put32(file, 0x80 + 8, 0x4802BDC6);
  run.machine.files.PutFile(dnsapi, file);
  // A netapi32.dll whose export lies beyond its image.
  winsim::Process& odd = libraries.AddProcess(L"C:\\odd.exe", {});
  winsim::PeImageBuilder builder(0x5B860000);
  builder.AddFunction("NetpwPathCanonicalize", "\x8b\xff\x55\x8b\xec\xc3");
  // RVA 0x90000 is past the end of this small image. The debug line expected below carries this
  // spelling, with a double n; the properly placed function above, spelled with one, produces no
  // line.
  builder.AddExport("NetpwPathCannonicalize", 0x90000);
  run.machine.files.PutFile(L"C:\\odd\\netapi32.dll", builder.Build());
  winsim::MapModuleImage(odd, L"C:\\odd\\netapi32.dll", 0x5B860000);

  // ExitCodes is switched on as well, and the run must still return 0 although one hook was found
  // and restored and three libraries are listed in notChecked.
  run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  // dnsapi.dll's image has the new file's content: its hook is found, and
  // restored since the bytes after the five are the file's too.
  EXPECT_THAT(run.ConsoleBytes(), testing::EndsWith(support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                                    "\tDnsQuery_A hooked... clean OK\r\n" +
                                                    support::SweepLine(odd.id, "C:\\odd.exe") +
                                                    "Congratulations! Your system is clean!\r\n"
                                                    "Press any key to exit...\r\n"));
  // Without readable headers there is no evidence of what belongs at the entry, so the jump stays
  // even with Clean=1.
  EXPECT_EQ(EntryBytes(host, sendto), kJump);
  EXPECT_EQ(EntryBytes(host, query), std::string(hooks_test::kDnsQueryBytes, 5));

  const std::wstring in = L" in process [" + std::to_wstring(host.id) + L"] not checked: ";
  const std::wstring altered = L" of C:\\WINDOWS\\system32\\dnsapi.dll in process [" + std::to_wstring(host.id) +
                               L"] checked by content alone: the loaded headers differ from the file's\n";
  // The debug log has a line per export, here six: one for ws2_32.dll, four for dnsapi.dll and one
  // for netapi32.dll. The four for dnsapi.dll say "checked by content alone", not "not checked".
  EXPECT_EQ(DebugLinesStartingWith(run, L"Export "),
            (std::vector<std::wstring>{
                L"Export sendto of C:\\WINDOWS\\system32\\ws2_32.dll" + in + L"the image headers cannot be read\n",
                L"Export DnsQuery_A" + altered, L"Export DnsQuery_W" + altered, L"Export DnsQuery_UTF8" + altered,
                L"Export Query_Main" + altered,
                L"Export NetpwPathCannonicalize of C:\\odd\\netapi32.dll in process [" + std::to_wstring(odd.id) +
                    L"] not checked: the entry lies outside the image\n"}));
  // The six debug lines shrink to three entries, one per process and library. dnsapi.dll is listed
  // although its hook was found and restored, because its headers did not match the file.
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
    // The copy comes from the System32 file the host was mapped from, so the redirected open finds
    // the same content and the patched sendto is still recognised as a hook.
    run.machine.files.PutFile(L"C:\\WINDOWS\\SysWOW64\\" + std::wstring(library), run.machine.files.Contents(file));
  }

  run.Run();
  // The id is searched for with its brackets, as the sweep line prints it, so the same digits
  // elsewhere in the output cannot match by accident.
  EXPECT_THAT(run.ConsoleBytes(), testing::Not(testing::HasSubstr("(" + std::to_string(native.id) + ")")));
  EXPECT_THAT(run.ConsoleBytes(), testing::HasSubstr(support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                                     "\tsendto hooked... \r\n"));
  EXPECT_EQ(DebugLinesStartingWith(run, L"Process ["),
            (std::vector<std::wstring>{L"Process [" + std::to_wstring(native.id) + L"] not checked: a 64-bit process\n"}));
  // The library is null because the process was passed over as a whole, before any module was
  // looked at.
  EXPECT_EQ(NotCheckedArray(run), "  \"notChecked\": [\n" + Entry(native.id, "null", "process64Bit") + "\n  ],");
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

}  // namespace

namespace {

// A whole run over svchost.exe with ws2_32.dll mapped as `arrange` leaves it
// and its sendto patched: what Summary.json's notChecked array then holds.
struct UnreadCase {
  const char* what;
  // Called once the library is loaded and its sendto patched, but before the pages are recorded
  // and the run starts. It may change the process, the files or both.
  std::function<void(support::WholeRun&, winsim::Process&)> arrange;
  std::string library;  // as JSON: a quoted, escaped path, or null
  std::string reason;
};

const std::wstring kWs2 = L"C:\\WINDOWS\\system32\\ws2_32.dll";
const std::string kWs2Json = "\"C:\\\\WINDOWS\\\\system32\\\\ws2_32.dll\"";

// ws2_32.dll rebuilt from `builder` at C:\test\ws2_32.dll, mapped at
// `base`, and patched at `sendto`.
void MapWs2(support::WholeRun& run, winsim::Process& p, const winsim::PeImageBuilder& builder, uint32_t base,
            uint32_t sendto) {
  run.machine.files.PutFile(L"C:\\test\\ws2_32.dll", builder.Build());
  // The module loaded at set-up goes first, so that ModuleNamed and the sweep meet a single
  // ws2_32.dll, the rebuilt one.
  p.RemoveModule(p.ModuleNamed(L"ws2_32.dll")->base);
  winsim::MapModuleImage(p, L"C:\\test\\ws2_32.dll", base);
  // `sendto` is an RVA and is added to the actual load address, not to the builder's ImageBase:
  // base 0x61AB0000 and RVA 0x2000 give 0x61AB2000.
  hooks_test::Patch(p, base + sendto);
}

}  // namespace

TEST(HookSweepRun, EveryProcessAndLibraryThatCannotBeLookedAtIsNamedAndLeftAsItIs) {
  const UnreadCase cases[] = {
      {"a process that refuses to be read",
       [](support::WholeRun&, winsim::Process& p) { p.deniedAccess = PROCESS_VM_READ; }, "null", "processUnreadable"},
      {"a process whose image path cannot be read",
       [](support::WholeRun&, winsim::Process& p) { p.modules.front().nameError = ERROR_PARTIAL_COPY; }, "null",
       "processUnreadable"},
      {"a process whose modules cannot be listed",
       [](support::WholeRun&, winsim::Process& p) { p.enumModulesFailure.error = ERROR_PARTIAL_COPY; }, "null",
       "processUnreadable"},
      {"a module whose path cannot be read",
       [](support::WholeRun&, winsim::Process& p) { p.ModuleNamed(L"ws2_32.dll")->nameError = ERROR_PARTIAL_COPY; },
       "\"0x0000000071AB0000\"", "libraryPathUnreadable"},
      {"a library renamed on disk after loading",
       [](support::WholeRun& run, winsim::Process&) {
         // The content has to be copied before the old name is removed. The process keeps its
         // mapped image, and its module still carries the old path, which is the one the summary
         // names.
         run.machine.files.PutFile(L"C:\\WINDOWS\\system32\\ws2_32.old", run.machine.files.Contents(kWs2));
         run.machine.files.Remove(kWs2);
       },
       kWs2Json, "libraryFileMissing"},
      {"a library file that is no image any more",
       [](support::WholeRun& run, winsim::Process&) { run.machine.files.PutFile(kWs2, std::string("MZ, no more")); },
       kWs2Json, "libraryFileUnreadable"},
      {"a library whose path the ANSI code page cannot show",
       [](support::WholeRun& run, winsim::Process& p) {
         const std::wstring greek = L"C:\\work\\\u0394\u03bf\u03ba\u03b9\u03bc\u03ae\\ws2_32.dll";
         run.machine.files.PutFile(greek, run.machine.files.Contents(kWs2));
         // The base is saved before the module it is read from is removed. Mapping at the same
         // base leaves the path as the sole difference, and the fresh image needs its patch again.
         const uint64_t base = p.ModuleNamed(L"ws2_32.dll")->base;
         p.RemoveModule(base);
         winsim::MapModuleImage(p, greek, base);
         hooks_test::Patch(p, static_cast<uint32_t>(base) + 0x1000);
       },
       // Named in full, as read (Summary.json is UTF-8).
       "\"C:\\\\work\\\\\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae\\\\ws2_32.dll\"", "libraryPathNotAnsi"},
      // Raw data that loaders may map differently: not at a multiple of 512 in the file.
      {"entry bytes the file does not map as every loader does",
       [](support::WholeRun& run, winsim::Process& p) {
         // The raw data starts at 0x410, which is 2 * 512 + 16. A loader that rounds down to 0x400
         // would map bytes from 16 positions earlier, so the file alone does not settle what
         // sendto's entry should hold. The image is mapped at its own ImageBase, which rules out
         // relocations as the reason.
         winsim::PeImageBuilder builder(0x61AB0000);
         // The export directory takes the first page after the headers.
         builder.AddSection(".text", 0x2000, 0x100, 0x410, std::string(hooks_test::kSendtoBytes, 5) + "\xc3");
         builder.AddExport("sendto", 0x2000);
         MapWs2(run, p, builder, 0x61AB0000, 0x2000);
       },
       "\"C:\\\\test\\\\ws2_32.dll\"", "entryBytesUnreadable"},
      // Mapped away from its ImageBase, with a relocation in the five bytes
      // and a table whose one block is smaller than its own header.
      {"relocations that cannot be applied",
       [](support::WholeRun& run, winsim::Process& p) {
         winsim::PeImageBuilder builder(0x61AB0000);
         // After the opcode 0x68 comes the word 0x61AB1000, an address inside the image at its
         // ImageBase. The relocation at sendto + 1 covers it, so it fills four of the five entry
         // bytes. The length 6 is needed because the second byte is zero.
         const uint32_t sendto = builder.AddFunction("sendto", std::string("\x68\x00\x10\xab\x61\xc3", 6));
         builder.AddRelocation(sendto + 1);
         MapWs2(run, p, builder, 0x51AB0000, sendto);
         std::string file = run.machine.files.Contents(L"C:\\test\\ws2_32.dll");
         // 0x80 is the PE signature, 24 skips it and the file header, 96 leads to the data
         // directories of a PE32 file, 5 * 8 to the relocation directory and 4 to its Size. The
         // new size 4 cannot hold a block's 8-byte header. The file is damaged after mapping, so
         // the loader still had the intact table.
         hooks_test::Put32(file, 0x80 + 24 + 96 + 5 * 8 + 4, 4);
         run.machine.files.PutFile(L"C:\\test\\ws2_32.dll", file);
       },
       "\"C:\\\\test\\\\ws2_32.dll\"", "relocationsUnusable"},
      {"entry bytes the process does not let be read",
       [](support::WholeRun&, winsim::Process& p) {
         // Protection applies to whole pages, so one byte is enough to close the page with
         // sendto's entry. The headers at the base remain readable, and the failure arises at the
         // entry itself.
         p.memory.SetProtection(p.ModuleNamed(L"ws2_32.dll")->base + 0x1000, 1, PAGE_NOACCESS);
       },
       kWs2Json, "entryMemoryUnreadable"},
  };
  for (const UnreadCase& c : cases) {
    // Each case gets a new machine, so files removed or access denied in one case cannot affect
    // the next.
    support::WholeRun run;
    hooks_test::SystemLibraries libraries(run.machine);
    winsim::Process& host = libraries.AddProcess(kHost, {L"ws2_32.dll"});
    // The hook is really there before `arrange` runs. A console without "hooked" then means that
    // the check was withheld, not that there was nothing to find.
    hooks_test::Patch(host, libraries.Address(host, L"ws2_32.dll", "sendto"));
    c.arrange(run, host);
    // Recorded after `arrange`, whose own changes to pages must not count, and compared after a
    // run with Clean=1, when the sweep has most reason to write.
    const auto before = hooks_test::PagesOf(host);
    run.WriteOptions("[options]\r\nClean=1\r\n");
    EXPECT_EQ(run.Run(), 0) << c.what;
    EXPECT_THAT(run.ConsoleBytes(), testing::Not(testing::HasSubstr("hooked"))) << c.what;
    EXPECT_EQ(NotCheckedArray(run), "  \"notChecked\": [\n" + Entry(host.id, c.library, c.reason) + "\n  ],") << c.what;
    // EXPECT_TRUE on the comparison keeps a failure to a short message, where EXPECT_EQ would try
    // to print both sets of pages.
    EXPECT_TRUE(hooks_test::PagesOf(host) == before) << c.what << ": a page's bytes or protection changed";
    EXPECT_THAT(run.LeftOpen(), IsEmpty()) << c.what;
  }
}

// Checking only reads: a process that lets nobody write to it is checked
// all the same, and with Clean its restore fails.
TEST(HookSweepRun, AProcessThatRefusesWritingIsCheckedAndItsRestoreIsCleanFail) {
  for (int clean : {0, 1}) {
    support::WholeRun run;
    hooks_test::SystemLibraries libraries(run.machine);
    winsim::Process& host = libraries.AddProcess(kHost, {L"ws2_32.dll"});
    const uint32_t sendto = libraries.Address(host, L"ws2_32.dll", "sendto");
    hooks_test::Patch(host, sendto);
    host.deniedAccess = PROCESS_VM_WRITE | PROCESS_VM_OPERATION;
    run.WriteOptions("[options]\r\nClean=" + std::to_string(clean) + "\r\n");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_THAT(run.ConsoleBytes(), testing::HasSubstr(support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") +
                                                       (clean ? "\tsendto hooked... clean fail\r\n"
                                                              : "\tsendto hooked... \r\n")));
    EXPECT_EQ(EntryBytes(host, sendto), kJump);
    // Only a restore asks for the rights to write.
    size_t writeOpens = 0;
    // Opens that were refused are recorded too: with Clean the count must be 1 although this
    // process denies the right to write.
    for (const winsim::ObjectOpen& open : run.machine.processes.opens)
      if (open.kind == winsim::ObjectOpen::kProcess && open.id == host.id && (open.access & PROCESS_VM_WRITE))
        ++writeOpens;
    EXPECT_EQ(writeOpens, clean ? 1u : 0u) << clean;
    // A failed restore is not an unchecked export: the hook was examined and reported, so the
    // array stays empty.
    EXPECT_EQ(NotCheckedArray(run), "  \"notChecked\": [],") << clean;
    EXPECT_THAT(run.LeftOpen(), IsEmpty());
  }
}

// The library unloaded, or loaded again elsewhere, between the check and
// the restore: the restore did not happen, whatever lies there now.
TEST(HookSweepRun, ALibraryGoneOrMovedBeforeItsRestoreIsCleanFail) {
  for (bool moved : {false, true}) {
    support::WholeRun run;
    hooks_test::SystemLibraries libraries(run.machine);
    winsim::Process& host = libraries.AddProcess(kHost, {L"ws2_32.dll"});
    const uint32_t rva = libraries.Rva(L"ws2_32.dll", "sendto");
    hooks_test::Patch(host, libraries.Address(host, L"ws2_32.dll", "sendto"));
    const uint32_t elsewhere = 0x61AB0000;
    // The check opens the process without PROCESS_VM_WRITE, so the first open asking for it marks
    // the moment between check and restore, and the library is taken away just then. The captured
    // locals are used by reference and outlive Run(), which triggers the callback.
    host.onOpen = [&](winsim::Process& p, uint32_t access) {
      if (!(access & PROCESS_VM_WRITE) || !p.ModuleNamed(L"ws2_32.dll")) return;
      p.RemoveModule(p.ModuleNamed(L"ws2_32.dll")->base);
      if (!moved) return;
      winsim::MapModuleImage(p, kWs2, elsewhere);
      // A jump is placed at the new address as well. A restore that looked the library up again
      // and wrote there would be caught by the entry check below.
      hooks_test::Patch(p, elsewhere + rva);
    };
    run.WriteOptions("[options]\r\nClean=1\r\n");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_THAT(run.ConsoleBytes(), testing::HasSubstr("\tsendto hooked... clean fail\r\n")) << moved;
    // When the library was just unloaded there is no entry left to read, so the bytes are compared
    // in the moved case alone.
    if (moved) {
      EXPECT_EQ(EntryBytes(host, elsewhere + rva), kJump);
    }
    const std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
    EXPECT_THAT(summary, testing::HasSubstr("\"restored\": false")) << moved;
    EXPECT_THAT(run.LeftOpen(), IsEmpty());
  }
}
