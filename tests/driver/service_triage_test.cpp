// Service triage and the hand-off of reported files to the cleanup engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/engine_hand_off.h"
#include "driver/service_triage.h"
#include "log/debug_agent.h"
#include "support/whole_run.h"
#include "winsim/core/text.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Tests the step that decides which suspicious services are reported and the step that passes
// their files to the cleanup engine. TriageTest calls both steps directly on lists built with
// Record, while the TriageRun tests start from registry values and go through a whole run. Engine
// takes the place of the cleanup program: it notes the command line when it is started and, when
// the tool waits for it, what had been written by then, and then ends. It has to be installed
// before the hand-off, otherwise the start fails because the file is not found.
const wchar_t kServices[] = L"SYSTEM\\CurrentControlSet\\Services\\";
// The file that ".\TestRVX" on the command line leads to; the tool's working folder is C:\work.
const wchar_t kEngineFile[] = L"C:\\work\\TestRVX.exe";
// 31 units long; the length counts in the tests of full command lines rest on this number.
const wchar_t kHead[] = L".\\TestRVX -assign=KARVELON. -GC";
const char kWaitNotice[] = "\r\nWait RVX finish clean...\r\n";

// hiddenRegistry is 0 unless given, so a record made with two arguments can be reported only for
// the state of its file.
SuspiciousService Record(const std::wstring& service, const std::wstring& file, int hiddenRegistry = 0) {
  return SuspiciousService{HKEY_LOCAL_MACHINE, kServices + service, file, hiddenRegistry};
}

// Starts with a blank so that arguments can be appended one after another. It adds 29 units to the
// path: 28 before it and the closing quote.
std::wstring FileArgument(const std::wstring& path) { return L" -GCNAME=KARVELON. -GCPATH=\"" + path + L"\""; }

// A stand-in engine: records each command line and stays running until the
// tool waits for it, noting what the tool had written by then.
struct Engine {
  std::vector<std::wstring> commandLines;
  std::vector<std::string> consoleAtWait;
  std::vector<std::string> reportAtWait;
  // Stays at 1 as long as each engine has ended before the next is started.
  int mostRunningAtOnce = 0;

  // The callbacks keep a pointer to this Engine and a reference to the run, so both have to stay
  // in place until the last engine has been started and waited for.
  void Install(support::WholeRun& run) {
    run.machine.files.PutFile(kEngineFile, "MZ");
    winsim::Program program;
    // Keeps the process alive after main has returned. Without it the engine would be over before
    // the wait, and whether the tool waits could not be seen.
    program.staysRunning = true;
    program.main = [this, &run](const std::wstring& commandLine) {
      commandLines.push_back(commandLine);
      int running = 0;
      // The engine just started is in the list already and counts itself, so one engine alone
      // gives 1 and an overlap gives 2.
      for (const auto& process : run.machine.processes.list) running += process->imagePath == kEngineFile;
      mostRunningAtOnce = std::max(mostRunningAtOnce, running);
      return 0u;
    };
    // Takes its notes before ending the process, so they show what the tool had written when it
    // began to wait. The number of entries also tells how often the tool waited.
    program.whileWaitedFor = [this, &run](winsim::Process& process) {
      consoleAtWait.push_back(run.ConsoleBytes());
      reportAtWait.push_back(run.machine.files.Contents(support::WholeRun::kReportLog));
      run.machine.processes.End(process.id, 0);
    };
    run.machine.processes.SetProgram(kEngineFile, program);
  }
};

// The triage and the hand-off called on their own, with the log open.
class TriageTest : public testing::Test {
 protected:
  // In a whole run the tool opens the log by itself; here the steps are called without that, so it
  // is opened first. The fixture's members, the simulated machine among them, are built before
  // SetUp is called.
  void SetUp() override { CDebugAgent::GetInstance()->Open(); }
  std::wstring Report() {
    // Messages may not be on the simulated disk yet, so they are written out before the file is
    // read.
    CDebugAgent::GetInstance()->Flush();
    return run.ReportText();
  }
  std::vector<std::wstring> StartedCommandLines() const {
    std::vector<std::wstring> lines;
    for (const auto& start : run.machine.processes.starts) lines.push_back(start.commandLine);
    return lines;
  }

  support::WholeRun run;
  // Not installed by the fixture: a test that does not call Install runs with no engine file.
  Engine engine;
};

// The three messages of one reported record as Report.log holds them: each
// message is followed by a line break of its own.
std::wstring Reported(const wchar_t* caseLine, const SuspiciousService& record) {
  // Three line breaks follow the file path because that message ends with two of its own, and the
  // log adds one.
  return std::wstring(caseLine) + L"\r\n\r\n\tRegistry: [" + record.keyPath + L"]\r\n\r\n\tFile: [" +
         record.filePath + L"]\r\n\r\n\r\n";
}

// The order of the cases is hidden registry key, then a file both hidden and read-only, then a
// file that cannot be read. The list holds records that fit two cases, so a change in this order
// would change the report.
TEST_F(TriageTest, ReportsTheFirstCaseThatHoldsForEachRecordInListOrder) {
  winsim::FileSystem& files = run.machine.files;
  const uint32_t hidden = FILE_ATTRIBUTE_HIDDEN, readOnly = FILE_ATTRIBUTE_READONLY;
  files.PutFile(L"C:\\dll\\hidden.dll", "MZ", hidden);
  files.PutFile(L"C:\\dll\\readonly.dll", "MZ", readOnly);
  // The archive bit is set as well, so the two attributes have to be tested as bits and not by
  // comparing the whole value.
  files.PutFile(L"C:\\dll\\both.dll", "MZ", hidden | readOnly | FILE_ATTRIBUTE_ARCHIVE);
  files.PutFile(L"C:\\dll\\locked.dll", "MZ");
  // A share mode of 0 lets nobody else open the file, so an attempt to read it fails.
  files.HoldOpen(L"C:\\dll\\locked.dll", GENERIC_READ, 0);
  // Held open in ways that let a reader in only when it asks for reading alone
  // and shares reading, writing and deletion: not locked.
  files.PutFile(L"C:\\dll\\shared.dll", "MZ");
  files.HoldOpen(L"C:\\dll\\shared.dll", GENERIC_READ | GENERIC_WRITE | DELETE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  files.PutFile(L"C:\\dll\\readshared.dll", "MZ");
  files.HoldOpen(L"C:\\dll\\readshared.dll", GENERIC_READ, FILE_SHARE_READ);
  files.PutFile(L"C:\\dll\\plain.dll", "MZ");
  // Fits both file cases. It is expected as "Hidden File", which shows that the attributes are
  // looked at before the attempt to read.
  files.PutFile(L"C:\\dll\\lockedboth.dll", "MZ", hidden | readOnly);
  files.HoldOpen(L"C:\\dll\\lockedboth.dll", GENERIC_READ, 0);

  // "HiddenKey" and "Missing" name the same absent file. The first is reported for its registry
  // flag alone; the second is not, so a file that does not exist does not count as one that cannot
  // be read.
  SuspiciousServiceList suspicious = {
      Record(L"HiddenKey", L"C:\\dll\\missing.dll", 1),
      Record(L"OnlyHidden", L"C:\\dll\\hidden.dll"),
      Record(L"OnlyReadOnly", L"C:\\dll\\readonly.dll"),
      Record(L"Both", L"C:\\dll\\both.dll"),
      Record(L"Locked", L"C:\\dll\\locked.dll"),
      Record(L"Shared", L"C:\\dll\\shared.dll"),
      Record(L"ReadShared", L"C:\\dll\\readshared.dll"),
      Record(L"Missing", L"C:\\dll\\missing.dll"),
      Record(L"Plain", L"C:\\dll\\plain.dll"),
      Record(L"HiddenKeyLocked", L"C:\\dll\\locked.dll", 1),
      Record(L"LockedBoth", L"C:\\dll\\lockedboth.dll"),
      // A path that cannot go on a command line is still reported.
      Record(L"Quoted", L"C:\\dll\\x\" -evil.dll", 1),
  };
  // The output list starts with an entry in it, to show that triage appends to the list and does
  // not clear it.
  SuspiciousServiceList clean = {Record(L"Earlier", L"C:\\earlier.dll", 1)};
  TriageSuspiciousServices(suspicious, clean);

  std::vector<std::wstring> kept;
  for (const auto& record : clean) kept.push_back(record.keyPath.substr(std::wstring(kServices).size()));
  // Six of the twelve records are kept, in their original order behind the entry that was there
  // before.
  EXPECT_EQ(kept, (std::vector<std::wstring>{L"Earlier", L"HiddenKey", L"Both", L"Locked", L"HiddenKeyLocked",
                                             L"LockedBoth", L"Quoted"}));
  // Steps over "Earlier" to "HiddenKey", the first record that triage added, to see that its
  // fields arrive unchanged.
  auto it = std::next(clean.begin());
  EXPECT_EQ(it->rootKey, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(it->filePath, L"C:\\dll\\missing.dll");
  EXPECT_EQ(it->hiddenRegistry, 1);
  // "Both" was reported for its file, and its registry flag stays 0: being kept does not set the
  // flag.
  EXPECT_EQ(std::next(it)->hiddenRegistry, 0);

  const wchar_t registry[] = L"KARVELON service found (Hidden registry):";
  const wchar_t file[] = L"KARVELON service found (Hidden File):";
  const wchar_t locked[] = L"KARVELON service found (Read file failed):";
  // A copy that can be indexed, so that the expected records can be picked by their position: 0,
  // 3, 4, 9, 10 and 11.
  std::vector<SuspiciousService> s(suspicious.begin(), suspicious.end());
  std::wstring expected = Reported(registry, s[0]) + Reported(file, s[3]) + Reported(locked, s[4]) +
                          Reported(registry, s[9]) + Reported(file, s[10]) + Reported(registry, s[11]);
  EXPECT_THAT(Report(), testing::EndsWith(expected));
  // The attempts to read the files must not leave a handle behind.
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST_F(TriageTest, HandsOneFileToTheEngineAndWaitsForItAfterTheNoticeAndAFlushedLog) {
  engine.Install(run);
  // Printed without a flush on purpose. The engine must still find it on disk, so the hand-off has
  // to flush the log itself.
  CDebugAgent::GetInstance()->Print(1, L"reported before the hand-off\n");
  HandOffToCleanupEngine({Record(L"Wormy", L"C:\\Windows\\System32\\a b.dll", 1)}, 0);

  // The path holds a blank, and the quotes keep it one argument.
  EXPECT_EQ(engine.commandLines,
            std::vector<std::wstring>{kHead + FileArgument(L"C:\\Windows\\System32\\a b.dll")});
  ASSERT_EQ(run.machine.processes.starts.size(), 1u);
  const winsim::ProcessStart& start = run.machine.processes.starts[0];
  // With no application name given, Windows takes the program from the start of the command line.
  EXPECT_FALSE(start.hasApplicationName);
  EXPECT_EQ(start.inheritHandles, FALSE);
  EXPECT_EQ(start.creationFlags, static_cast<uint32_t>(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(start.environment, nullptr);
  EXPECT_EQ(start.currentDirectory, nullptr);
  EXPECT_EQ(start.startupSize, sizeof(STARTUPINFOW));
  EXPECT_EQ(start.startupFlags, 0u);
  EXPECT_EQ(start.showWindow, 0);
  EXPECT_TRUE(start.otherStartupFieldsZero);

  // The tool waited: the engine saw the notice on the console and the
  // report already on disk, and it is no longer running.
  ASSERT_EQ(engine.consoleAtWait.size(), 1u);
  // The notice is the last thing on the console when the wait begins.
  EXPECT_THAT(engine.consoleAtWait[0], testing::EndsWith(kWaitNotice));
  EXPECT_THAT(support::DecodeUtf16Text(engine.reportAtWait[0]), HasSubstr(L"reported before the hand-off\r\n"));
  // Only the tool's own process is left.
  EXPECT_EQ(run.machine.processes.list.size(), 1u);
  EXPECT_THAT(Report(), Not(HasSubstr(L"Wait RVX")));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// The second argument of the hand-off is the silent setting. It changes how the window is shown
// and not whether the tool waits.
TEST_F(TriageTest, SilentModeHidesTheEngineWindow) {
  engine.Install(run);
  HandOffToCleanupEngine({Record(L"Wormy", L"C:\\w.dll", 1)}, 1);
  ASSERT_EQ(run.machine.processes.starts.size(), 1u);
  EXPECT_EQ(run.machine.processes.starts[0].startupFlags, static_cast<uint32_t>(STARTF_USESHOWWINDOW));
  EXPECT_EQ(run.machine.processes.starts[0].showWindow, SW_HIDE);
  EXPECT_TRUE(run.machine.processes.starts[0].otherStartupFieldsZero);
  EXPECT_EQ(engine.consoleAtWait.size(), 1u);
}

TEST_F(TriageTest, FilesGoOnOneCommandLineInListOrderAsLongAsTheyFit) {
  engine.Install(run);
  // 31 units of head and eight arguments of 29 + 223 units: exactly 2047.
  std::vector<std::wstring> paths;
  // Each path has 3 + 216 + 4 = 223 units, and its own letter, so a wrong order would show.
  for (int k = 0; k < 8; ++k) paths.push_back(L"C:\\" + std::wstring(216, L'a' + k) + L".dll");
  SuspiciousServiceList clean;
  for (const auto& path : paths) clean.push_back(Record(L"S", path, 1));
  std::wstring all = kHead;
  for (const auto& path : paths) all += FileArgument(path);
  // Checks the arithmetic first: 31 + 8 * 252 = 2047. If the head or the argument changes in
  // length, the test stops here, before it measures the wrong edge.
  ASSERT_EQ(all.size(), 2047u);

  // One file, then two, then all eight; each call must lead to a single engine run.
  HandOffToCleanupEngine({clean.front()}, 0);
  HandOffToCleanupEngine({clean.front(), *std::next(clean.begin())}, 0);
  HandOffToCleanupEngine(clean, 0);
  EXPECT_EQ(engine.commandLines, (std::vector<std::wstring>{kHead + FileArgument(paths[0]),
                                                             kHead + FileArgument(paths[0]) + FileArgument(paths[1]),
                                                             all}));
}

TEST_F(TriageTest, FilesBeyondOneCommandLineGoToFurtherRunsEachWaitedForFirst) {
  engine.Install(run);
  // One unit more than fits: the eighth file starts a second command line.
  std::vector<std::wstring> paths;
  // The eighth path has 217 units, so all eight together would need 2048.
  for (int k = 0; k < 8; ++k) paths.push_back(L"C:\\" + std::wstring(k == 7 ? 217 : 216, L'a' + k) + L".dll");
  // Only ten different digits for thirty paths, so each of these paths occurs three times. The
  // comparison with the full list below means that repeated paths are handed over each time and
  // not merged.
  for (int k = 0; k < 30; ++k) paths.push_back(L"C:\\more\\" + std::wstring(200, L'0' + k % 10) + L".dll");
  SuspiciousServiceList clean;
  for (const auto& path : paths) clean.push_back(Record(L"S", path, 1));

  HandOffToCleanupEngine(clean, 0);

  std::vector<std::wstring> handed;
  for (const auto& line : engine.commandLines) {
    EXPECT_LE(line.size(), 2047u);
    ASSERT_EQ(line.compare(0, std::wstring(kHead).size(), kHead), 0) << "each line starts with the head";
    std::wstring rest = line.substr(std::wstring(kHead).size());
    // Takes the line apart again. An argument ends at the quote that is followed by the next "
    // -GCNAME", or at the end of the line; end + 1 keeps the closing quote with its argument.
    for (size_t at = 0; at < rest.size();) {
      size_t end = rest.find(L"\" -GCNAME", at + 1);
      end = end == std::wstring::npos ? rest.size() : end + 1;
      std::wstring argument = rest.substr(at, end - at);
      ASSERT_EQ(argument.compare(0, 28, FileArgument(L"").substr(0, 28)), 0);
      // Removes the 28 units before the path and the closing quote, so an argument of 252 units
      // gives back a path of 223.
      handed.push_back(argument.substr(28, argument.size() - 29));
      at = end;
    }
  }
  // All runs taken together must give the paths in list order, with none lost where one command
  // line ends and the next begins.
  EXPECT_EQ(handed, paths);
  ASSERT_GE(engine.commandLines.size(), 2u);
  // 31 + 7 * 252 = 1795 units: the first line takes the seven files that fit and leaves the eighth
  // whole for the next.
  EXPECT_EQ(engine.commandLines[0].size(), 31u + 7 * 252u);
  // As many waits as starts, and with mostRunningAtOnce at 1 this shows that each run was over
  // before the next began.
  EXPECT_EQ(engine.commandLines.size(), engine.consoleAtWait.size());
  EXPECT_EQ(engine.mostRunningAtOnce, 1);
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST_F(TriageTest, APathThatCannotBeQuotedIsLeftOffTheCommandLineAndLogged) {
  engine.Install(run);
  // A quote inside a path would end the quoted argument early, and the text after it, here
  // "-assign=OTHER", would reach the engine as an option of its own. The good paths stand on both
  // sides of the bad ones to show that the rest still goes through.
  SuspiciousServiceList clean = {
      Record(L"A", L"C:\\a.dll", 1),
      Record(L"Quote", L"C:\\x.dll\" -assign=OTHER \"y", 1),
      Record(L"Tab", L"C:\\t\tab.dll", 1),
      Record(L"B", L"C:\\b.dll", 1),
  };
  HandOffToCleanupEngine(clean, 0);
  EXPECT_EQ(engine.commandLines,
            std::vector<std::wstring>{kHead + FileArgument(L"C:\\a.dll") + FileArgument(L"C:\\b.dll")});
  CDebugAgent::GetInstance()->Flush();
  EXPECT_THAT(run.DebugMessages(),
              testing::IsSupersetOf({L"Path not handed to the cleanup engine: [C:\\x.dll\" -assign=OTHER \"y]\n",
                                     // Registry text shows no control character.
                                     L"Path not handed to the cleanup engine: [C:\\t?ab.dll]\n"}));
  EXPECT_THAT(Report(), Not(HasSubstr(L"Path not handed")));

  // With no path to hand over, the engine still runs once with the head alone.
  HandOffToCleanupEngine({Record(L"Quote", L"C:\\\"q\".dll", 1)}, 0);
  EXPECT_EQ(engine.commandLines.back(), kHead);
}

// The start is tried and fails. The notice is missing from the console, so it is written only once
// the engine has started.
TEST_F(TriageTest, AMissingEngineIsNoErrorAndNothingIsReported) {
  std::wstring before = Report();
  HandOffToCleanupEngine({Record(L"Wormy", L"C:\\w.dll", 1)}, 0);
  ASSERT_EQ(run.machine.processes.starts.size(), 1u);
  EXPECT_EQ(run.machine.processes.starts[0].failedWith, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  // The failed start adds nothing to the report, not even an error line.
  EXPECT_EQ(Report(), before);
  EXPECT_THAT(run.ConsoleBytes(), Not(HasSubstr("Wait RVX")));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// Whole runs: a netsvcs service whose unsigned library is hidden and read-only.
class TriageRunTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring key = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Wormy";
    run.machine.registry.CreateKey(key + L"\\Parameters");
    run.machine.registry.SetString(key, L"ImagePath", L"%SystemRoot%\\system32\\svchost.exe -k netsvcs", 2);
    run.machine.registry.SetString(key + L"\\Parameters", L"ServiceDll", kDll, 2);
    // Both attributes are set and the key can be read, so the finding falls under the "Hidden
    // File" case.
    run.machine.files.PutFile(kDll, "MZ", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  }
  static constexpr const wchar_t* kDll = L"C:\\Windows\\System32\\wormy.dll";
  support::WholeRun run;
  Engine engine;
};

// Written out in full and not built with Reported, so this text also holds for the path read from
// the registry, which appears without its root key.
const wchar_t kFoundLines[] =
    L"KARVELON service found (Hidden File):\r\n\r\n\tRegistry: [SYSTEM\\CurrentControlSet\\Services\\Wormy]\r\n\r\n"
    L"\tFile: [C:\\Windows\\System32\\wormy.dll]\r\n\r\n\r\n";

TEST_F(TriageRunTest, WithoutCleanTheServiceIsReportedTheVerdictWithheldAndNoEngineStarted) {
  // The engine is there and could be started, so the empty list of starts below comes from the
  // missing Clean option and not from a missing file.
  engine.Install(run);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(run.ReportText(), HasSubstr(kFoundLines));
  EXPECT_THAT(run.ReportText(), Not(HasSubstr(L"Congratulations")));
  EXPECT_THAT(run.machine.processes.starts, IsEmpty());
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST_F(TriageRunTest, WithCleanTheEngineGetsTheFileAndTheRunGoesOnAfterIt) {
  engine.Install(run);
  // RestartService=0 keeps the phase that starts services out of this run, whose console text is
  // compared in one piece.
  run.WriteOptions("[options]\r\nClean=1\r\nRestartService=0\r\n");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(engine.commandLines, std::vector<std::wstring>{kHead + FileArgument(kDll)});
  // The hook sweep (the tool's own process) comes between the engine and the prompt.
  EXPECT_THAT(run.ConsoleBytes(), HasSubstr(std::string(kWaitNotice) +
                                            "\r\nChecking Process : (500)C:\\work\\KarvelonRemover.exe\r\n"
                                            "Press any key to exit...\r\n"));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST_F(TriageRunTest, SilentRunStartsTheEngineHiddenWritesNoNoticeAndStillWaits) {
  engine.Install(run);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run({L"-s"}), 0);
  ASSERT_EQ(run.machine.processes.starts.size(), 1u);
  EXPECT_EQ(run.machine.processes.starts[0].showWindow, SW_HIDE);
  EXPECT_EQ(engine.consoleAtWait.size(), 1u);
  // A silent run leaves the console quite empty, so neither the notice nor the prompt may appear.
  // The finding still goes to the report.
  EXPECT_EQ(run.ConsoleBytes(), "");
  EXPECT_THAT(run.ReportText(), HasSubstr(kFoundLines));
}

// Install is not called, so the start fails. The run must still get to its prompt and end with 0.
TEST_F(TriageRunTest, WithCleanAndNoEngineTheRunGoesOnSilently) {
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  ASSERT_EQ(run.machine.processes.starts.size(), 1u);
  EXPECT_EQ(run.machine.processes.starts[0].failedWith, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_THAT(run.ConsoleBytes(), Not(HasSubstr("Wait RVX")));
  EXPECT_THAT(run.ConsoleBytes(), HasSubstr("Press any key to exit...\r\n"));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// What the host loads is what is reported and handed over: a bare name's
// file in the system folder, a path up to its first zero, a path of any
// length whole; a value no host could load withholds the verdict instead.
TEST(TriageRun, TheLibraryTheHostLoadsIsReportedAndHandedOverWhole) {
  const std::wstring kDll = L"C:\\Windows\\System32\\wormy.dll";
  const std::wstring key = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Wormy\\Parameters";
  // Longer than MAX_PATH (260), so a fixed buffer of that size would cut it.
  const std::wstring longDll = L"C:\\Windows\\System32\\" + std::wstring(300, L'w') + L".dll";
  struct Case {
    const char* what;
    std::wstring serviceDll;
    std::wstring reported;  // empty: not checked
  } cases[] = {
      {"bare name", L"wormy.dll", L"C:\\WINDOWS\\system32\\wormy.dll"},
      {"a zero and 400 units after the path", kDll + L'\0' + std::wstring(400, L'x'), kDll},
      {"a path of 320 units", longDll, longDll},
      {"33,000 units", kDll + std::wstring(33000, L'x'), L""},
  };
  // Each case has a machine and an engine of its own, so the recorded command lines belong to that
  // case alone.
  for (const auto& c : cases) {
    support::WholeRun one;
    Engine recorder;
    recorder.Install(one);
    one.WriteOptions("[options]\r\nClean=1\r\nRestartService=0\r\n");
    const std::wstring service = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Wormy";
    one.machine.registry.CreateKey(key);
    one.machine.registry.SetString(service, L"ImagePath", L"%SystemRoot%\\system32\\svchost.exe -k netsvcs", 2);
    // Written as raw UTF-16 bytes so that the zero inside the second value and the text behind it
    // are stored as they are.
    one.machine.registry.SetValue(key, L"ServiceDll", 2, winsim::Utf16Le(c.serviceDll, true));
    // Both libraries exist in every case with the attributes that lead to a report, so the cases
    // differ only in the registry value.
    one.machine.files.PutFile(kDll, "MZ", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    one.machine.files.PutFile(longDll, "MZ", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // A decoy beside the tool, signed, under the bare name.
    one.machine.files.PutFile(L"C:\\work\\wormy.dll", "MZ decoy");
    // Were the bare name looked up in the working folder, this signed file would be found there,
    // and the path expected for the first case would not be reported.
    one.machine.trust.Sign(L"C:\\work\\wormy.dll", L"Microsoft Windows");
    one.Run();
    // The value of more than 33,000 units goes beyond the 32,767 that a Windows path can have. The
    // run must then warn, leave out the good verdict and hand nothing to the engine.
    if (c.reported.empty()) {
      EXPECT_THAT(one.ConsoleBytes(), HasSubstr("Warning: some service entries could not be checked")) << c.what;
      EXPECT_THAT(one.ConsoleBytes(), Not(HasSubstr("Congratulations"))) << c.what;
      EXPECT_THAT(recorder.commandLines, IsEmpty()) << c.what;
      continue;
    }
    // Debug.log holds the messages unbroken.
    EXPECT_THAT(one.DebugMessages(), testing::IsSupersetOf({std::wstring(L"KARVELON service found (Hidden File):\n"),
                                                            L"\tFile: [" + c.reported + L"]\n\n"}))
        << c.what;
    // Exactly one engine run, with the very path that was reported.
    EXPECT_EQ(recorder.commandLines, std::vector<std::wstring>{kHead + FileArgument(c.reported)}) << c.what;
  }
}

}  // namespace
