// Whole runs in which the thread scan meets processes it cannot read: a
// service host judged without its whole module list is left alone, and a
// process the pairs had to judge but could not read makes the scan
// incomplete; one whose name no pair gives leaves the verdict clean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "support/whole_run.h"
#include "thread_scenarios.h"
#include "winsim/processes/toolhelp_control.h"

namespace {

using namespace threads_scenario;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const char kBanner[] = "Scanning, please wait...\r\n\r\n";
// The console form, ending in \r\n. kWarningMessage is the same sentence as Debug.log holds it,
// ending in a lone line feed; a change of wording has to be made in both.
const char kWarning[] =
    "Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is incomplete.\r\n";
const wchar_t kWarningMessage[] =
    L"Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is incomplete.\n";
// What a 32-bit run on 64-bit Windows says first when no 64-bit build lies beside it.
const char kNoBuild64[] =
    "KarvelonRemover64.exe was not found beside this program or could not be started, so this 32-bit run cannot "
    "read 64-bit processes.\r\n";
// Debug.log has this directly after the process's header line, in the place where its threads
// would otherwise follow.
const wchar_t kUnreadModules[] = L"\tThe module list cannot be read, so no thread of this process is judged.\n";

// The search resumes one character after each hit, so overlapping matches count as well: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Keeps the low part of each unit, which is enough for the ASCII texts compared here; other
// characters would be garbled.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Report.log's text without its line breaks, which also cut lines longer than 80 units.
std::string Unwrapped(const std::wstring& report) {
  // The warning is itself longer than 80 units, so Report.log cuts it in two. A plain search would
  // miss it until the breaks are taken out.
  std::string text;
  for (wchar_t unit : report)
    if (unit != L'\r' && unit != L'\n') text += static_cast<char>(unit);
  return text;
}

std::string Summary(const support::WholeRun& run) {
  return run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
}

// The line Debug.log has for a process the scan enters. Its presence tells whether the scan got
// that far, and its position leads to the message that follows.
std::wstring Header(const winsim::Process& process) {
  return L"[" + std::to_wstring(process.id) + L"] [" + process.imagePath + L"]...\n";
}

// The warning once, right after the banner (nothing was found), on every
// output; no verdict; Summary.json and the exit code say "incomplete".
void ExpectIncomplete(const support::WholeRun& run, int exitCode, const std::string& what,
                      const std::string& before = "", const std::string& opening = "") {
  // A run gives 3 only when its options hold ExitCodes=1, so each caller has to write that option
  // before the run.
  EXPECT_EQ(exitCode, 3) << what;
  std::string console = run.ConsoleBytes();
  // The opening text stands ahead of the banner, and the before text between banner and warning.
  // Only this much of the output is compared, because the lines that follow depend on the
  // processes of each machine.
  const std::string expected = opening + kBanner + before + kWarning;
  EXPECT_EQ(console.substr(0, expected.size()), expected)
      << what;
  EXPECT_EQ(Occurrences(console, kWarning), 1u) << what;
  std::string report = Unwrapped(run.ReportText());
  // sizeof counts the terminating zero, so taking off 3 drops it together with \r\n. The unwrapped
  // report has no line breaks, and the text sought must have none either.
  EXPECT_EQ(Occurrences(report, std::string(kWarning, sizeof kWarning - 3)), 1u) << what;
  auto messages = run.DebugMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), std::wstring(kWarningMessage)), 1) << what;
  // The messages are joined into one narrow string so that the same two checks can run over all
  // three outputs.
  std::string debug = Narrow(std::accumulate(messages.begin(), messages.end(), std::wstring()));
  for (const std::string& text : {console, report, debug}) {
    EXPECT_THAT(text, Not(HasSubstr("Congratulations"))) << what;
    EXPECT_THAT(text, Not(HasSubstr("KARVELON thread found"))) << what;
  }
  EXPECT_THAT(Summary(run), HasSubstr("\"verdict\": \"incomplete\"")) << what;
  EXPECT_THAT(run.LeftOpen(), IsEmpty()) << what;
}

// With a module missing from the list, an ordinary thread that starts inside it could not be told
// from one that starts in private memory. The host is therefore not judged at all, whichever step
// of the listing failed.
TEST(UnreadProcessesRun, AServiceHostWithoutItsWholeModuleListIsLeftAloneAndTheScanIsIncomplete) {
  struct {
    const char* what;
    std::function<void(winsim::Process& host)> damage;
  } cases[] = {
      // Its loader list damaged: the call fails, its name and command line still read.
      {"EnumProcessModules fails", [](winsim::Process& host) { host.enumModulesFailure = {ERROR_NOACCESS, 0}; }},
      {"EnumProcessModules fails again with a larger list",
       [](winsim::Process& host) { host.enumModulesFailure = {ERROR_PARTIAL_COPY, 0x800}; }},
      {"a module's name cannot be read",
       [](winsim::Process& host) { host.ModuleNamed(L"kernel32.dll")->nameError = ERROR_ACCESS_DENIED; }},
      {"a module's extent cannot be read",
       [](winsim::Process& host) { host.ModuleNamed(L"ntdll.dll")->informationError = ERROR_ACCESS_DENIED; }},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    winsim::Process& host = AddServiceHost(run.machine);
    uint32_t reference = ReferenceFor(run.machine, kWindows7);
    AddFramedThread(host, WormFrameFor(kWindows7), reference, host.modules.front().base + 0x1200);
    // This thread would be reported if the module list were whole, so the silence below comes from
    // the damage and not from a harmless host.
    AddFramedThread(host, WormFrameFor(kWindows7), reference, MapPrivateCode(host));
    c.damage(host);
    // Clean=1 makes a wrong judgement visible: a thread taken for the worm's would be terminated,
    // and the checks on the threads would fail.
    run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");

    // The run is an argument of the call, so it has finished before the helper reads any output.
    ExpectIncomplete(run, run.Run(), c.what);
    EXPECT_TRUE(host.Running()) << c.what;
    for (const auto& thread : host.threads) {
      EXPECT_FALSE(thread->Ended()) << c.what;
      // Leaving the process alone also means that no thread stays suspended.
      EXPECT_EQ(thread->SuspendCount(), 0u) << c.what;
    }
    auto messages = run.DebugMessages();
    auto header = std::find(messages.begin(), messages.end(), Header(host));
    ASSERT_NE(header, messages.end()) << c.what;
    // Guards the look at the next message when the header is the last one in the log.
    ASSERT_NE(header + 1, messages.end()) << c.what;
    EXPECT_EQ(header[1], kUnreadModules) << c.what;
    // Nothing of it is judged, so no stack of it is read.
    EXPECT_EQ(MessagesStartingWith(messages, L"Thread [").size(), 0u) << c.what;
    EXPECT_THAT(run.ConsoleBytes(), Not(HasSubstr("Terminate thread"))) << c.what;
  }
}

// ERROR_ACCESS_DENIED is 5, the number in the message. Each pair asks for the process list anew
// and reports its own failure, while the warning belongs to the end of the scan and comes once,
// whatever the number of pairs.
TEST(UnreadProcessesRun, AProcessListThatCannotBeTakenMakesTheScanIncomplete) {
  support::WholeRun run;
  run.machine.processes.enumProcessesError = ERROR_ACCESS_DENIED;
  run.WriteOptions("[options]\r\nExitCodes=1\r\n");
  // The default pairs: the message once per pair, the warning once after both.
  ExpectIncomplete(run, run.Run(), "EnumProcesses fails", "EnumProcesses failed [5]\r\nEnumProcesses failed [5]\r\n");
  // Both logs hold it whole, line feed included, once per pair too.
  EXPECT_EQ(Occurrences(Narrow(run.ReportText()), "EnumProcesses failed [5]\r\n\r\n"), 2u);
  auto messages = run.DebugMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), std::wstring(L"EnumProcesses failed [5]\n")), 2);
}

// The tool runs here as a 32-bit program, and both service processes are native 64-bit ones.
// Unlike a host with a damaged module list, they do not even get a header in Debug.log, so the
// warning is what shows that they were passed over.
TEST(UnreadProcessesRun, OnA64BitSystemTheNative64BitServiceProcessesMakeTheScanIncomplete) {
  support::WholeRun run;
  winsim::SystemOf(run.machine).wow64 = true;
  winsim::Process& host = AddServiceHost(run.machine);
  winsim::Process& services = AddServiceHost(run.machine, L"C:\\WINDOWS\\system32\\services.exe",
                                             L"C:\\WINDOWS\\system32\\services.exe");
  // A worm thread the scan cannot reach: it must be neither reported nor terminated, and a clean
  // verdict would be false.
  AddFramedThread(host, WormFrameFor(kWindows7), ReferenceFor(run.machine, kWindows7), MapPrivateCode(host));
  host.native64Bit = true;
  services.native64Bit = true;
  run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");

  ExpectIncomplete(run, run.Run(), "64-bit svchost.exe and services.exe", "", kNoBuild64);
  auto messages = run.DebugMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), Header(host)), 0);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), Header(services)), 0);
  EXPECT_EQ(MessagesStartingWith(messages, L"Thread [").size(), 0u);
  for (const auto& thread : host.threads) EXPECT_FALSE(thread->Ended());
}

// A process that can be neither read nor named might be one that a pair asks for, so it has to
// count as unread. The spooler used here leaves the verdict clean in the next test, where the
// process snapshot still gives its name.
TEST(UnreadProcessesRun, AnUnreadProcessWhoseNameIsNotKnownCounts) {
  struct {
    const char* what;
    std::function<void(winsim::Machine& machine, uint32_t processId)> hideName;
  } cases[] = {
      {"no process snapshot",
       [](winsim::Machine& m, uint32_t) { winsim::ToolhelpOf(m).processSnapshotError = ERROR_NOT_ENOUGH_MEMORY; }},
      {"not in the process snapshot",
       [](winsim::Machine& m, uint32_t id) { winsim::ToolhelpOf(m).processesLeftOut.push_back(id); }},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    // The WOW64 state and the 64-bit spooler make the process unreadable; hideName then takes away
    // the snapshot's entry, the other source of its name.
    winsim::SystemOf(run.machine).wow64 = true;
    winsim::Process& spooler = AddServiceHost(run.machine, L"spoolsv.exe", L"C:\\WINDOWS\\system32\\spoolsv.exe");
    spooler.native64Bit = true;
    c.hideName(run.machine, spooler.id);
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    ExpectIncomplete(run, run.Run(), c.what, "", kNoBuild64);
  }
}

// The warning is kept for processes that a pair names. An unread process leaves the verdict alone
// when its known name is in no pair, when the pair gives no name, or when it is the tool itself.
TEST(UnreadProcessesRun, UnreadProcessesThatNoPairHasToJudgeLeaveTheVerdictClean) {
  struct {
    const char* what;
    const char* options;
    std::function<void(winsim::Machine& machine)> arrange;
  } cases[] = {
      {"a 64-bit process of another name", "",
       [](winsim::Machine& m) {
         winsim::SystemOf(m).wow64 = true;
         AddServiceHost(m, L"spoolsv.exe", L"C:\\WINDOWS\\system32\\spoolsv.exe").native64Bit = true;
       }},
      {"a process of another name whose command line cannot be read", "",
       [](winsim::Machine& m) {
         winsim::Process& spooler = AddServiceHost(m, L"spoolsv.exe", L"C:\\WINDOWS\\system32\\spoolsv.exe");
         // The command line is reached through the PEB, so unmapping that makes it unreadable
         // while the name stays known.
         spooler.memory.Unmap(spooler.peb);
       }},
      {"a pair without a process name", "Process=\r\nCmdLine=-k netsvcs\r\n",
       [](winsim::Machine& m) {
         winsim::SystemOf(m).wow64 = true;
         AddServiceHost(m).native64Bit = true;
       }},
      {"every process, a 64-bit one among them", "Process=\r\nCmdLine=\r\n",
       [](winsim::Machine& m) {
         // With both values empty the pair takes in every process but names none, so the unread
         // 64-bit host does not count.
         winsim::SystemOf(m).wow64 = true;
         AddServiceHost(m).native64Bit = true;
       }},
      {"a pair without a process name, and no process snapshot", "Process=\r\nCmdLine=-k netsvcs\r\n",
       [](winsim::Machine& m) {
         winsim::SystemOf(m).wow64 = true;
         AddServiceHost(m).native64Bit = true;
         // Without a snapshot the host's name is unknown, which counts in the test above. Here the
         // pair has no name to compare, so it makes no difference.
         winsim::ToolhelpOf(m).processSnapshotError = ERROR_NOT_ENOUGH_MEMORY;
       }},
      {"the tool's own process", "Process=KarvelonRemover.exe\r\nCmdLine=\r\n",
       [](winsim::Machine& m) { m.processes.Self().enumModulesFailure = {ERROR_NOACCESS, 0}; }},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    c.arrange(run.machine);
    // The case's own lines go last and so fall in the same [options] section. A case with no lines
    // of its own runs with the default pairs.
    run.WriteOptions(std::string("[options]\r\nExitCodes=1\r\n") + c.options);
    // ExitCodes=1 is set, so 0 stands for a clean result here; an incomplete scan would give 3.
    EXPECT_EQ(run.Run(), 0) << c.what;
    std::string console = run.ConsoleBytes();
    // The output is searched and not compared whole, because the 64-bit cases may open with the
    // notice about the missing 64-bit build. That text does not hold the word "Warning".
    EXPECT_THAT(console, Not(HasSubstr("Warning"))) << c.what;
    EXPECT_THAT(console, HasSubstr("Congratulations! Your system is clean!\r\n")) << c.what;
    EXPECT_THAT(Summary(run), HasSubstr("\"verdict\": \"clean\"")) << c.what;
  }
}

}  // namespace
