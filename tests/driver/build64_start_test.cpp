// The 32-bit tool on 64-bit Windows hands the run to KarvelonRemover64.exe
// from its own folder, when that file is this release's 64-bit build, and
// passes its exit code on when the build's run record is this run's;
// otherwise it runs the scan itself, or ends as an incomplete scan, and
// says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/run_sequence.h"
#include "karvelon_version.h"
#include "support/run_lock_holder.h"
#include "support/whole_run.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/system/system.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const wchar_t kBuild64[] = L"C:\\work\\KarvelonRemover64.exe";
const wchar_t kOwnPath[] = L"C:\\work\\KarvelonRemover.exe";
const wchar_t kSummary[] = L"C:\\work\\ZelvaneLog\\Summary.json";
const wchar_t kRunIdVariable[] = L"KARVELON_LAUNCHER_RUN_ID";
const char kNotStarted[] =
    "KarvelonRemover64.exe was not found beside this program or could not be started, so this 32-bit run cannot "
    "read 64-bit processes.\r\n";
const char kVerdict[] = "Congratulations! Your system is clean!\r\n";

winsim::VersionStrings ThisRelease() {
  return {{"FileVersion", KARVELON_VERSION_TEXT},
          {"ProductVersion", KARVELON_VERSION_TEXT},
          {"OriginalFilename", "KarvelonRemover64.exe"}};
}

// A program file: x86-64 (PE32+) or i386, with these version strings
// (none when `strings` is null).
std::string ProgramBytes(bool x64, const winsim::VersionStrings* strings, bool program = true) {
  winsim::PeImageBuilder image(x64 ? 0x140000000ULL : 0x400000);
  image.SetPe32Plus(x64).SetProgram(program);
  image.AddCode("\x31\xc0\xc3");
  if (strings) image.SetVersionStrings(*strings);
  return image.Build();
}

std::string ThisReleasesBuild64() {
  winsim::VersionStrings strings = ThisRelease();
  return ProgramBytes(true, &strings);
}

// What the 64-bit build leaves as its run record.
enum class Record { kThisRun, kNone, kOtherRun, kBuildX86, kOtherVersion, kOtherExitCode, kRunning, kNotJson };

std::string RecordText(Record kind, const std::wstring& runId, uint32_t exitCode) {
  std::string id(runId.begin(), runId.end());
  std::string build = kind == Record::kBuildX86 ? "x86" : "x64";
  std::string version = kind == Record::kOtherVersion ? "1.0.0" : KARVELON_VERSION_TEXT;
  if (kind == Record::kOtherRun) id = "{00000000-0000-0000-0000-000000000000}";
  std::string code = std::to_string(kind == Record::kOtherExitCode ? exitCode + 1 : exitCode);
  if (kind == Record::kRunning) code = "null";
  if (kind == Record::kNotJson) return "{\"version\": \"" + version + "\", \"runId\": \"" + id + "\"";
  return "{\n  \"version\": \"" + version + "\",\n  \"build\": \"" + build + "\",\n  \"runId\": \"" + id +
         "\",\n  \"options\": {\"runId\": \"x\", \"build\": \"x86\"},\n  \"warnings\": [\"a\", \"b\"],\n"
         "  \"verdict\": \"clean\",\n  \"exitCode\": " + code + "\n}\n";
}

// What the 64-bit build saw when it started.
struct ChildView {
  int starts = 0;
  std::wstring commandLine;
  bool consoleAttached = false;
  std::wstring runId;
  // Whether its file could be written to or deleted while it ran.
  bool writable = true;
  bool deletable = true;
};

// A WOW64 machine with `bytes` beside the tool as the 64-bit build; when it
// runs, it leaves `record`, a Report.log, and ends with `exitCode`.
void PlaceBuild64(support::WholeRun& run, uint32_t exitCode, ChildView& view,
                  const std::string& bytes = ThisReleasesBuild64(), Record record = Record::kThisRun) {
  winsim::SystemOf(run.machine).wow64 = true;
  run.machine.files.PutFile(kBuild64, bytes);
  winsim::Program child;
  child.main = [&run, &view, exitCode, record](const std::wstring& commandLine) {
    ++view.starts;
    view.commandLine = commandLine;
    view.consoleAttached = run.machine.console.attached;
    run.machine.environment.Get(kRunIdVariable, view.runId);
    HANDLE writer = CreateFileW(kBuild64, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    view.writable = writer != INVALID_HANDLE_VALUE;
    if (view.writable) CloseHandle(writer);
    view.deletable = DeleteFileW(kBuild64) != FALSE;
    run.machine.files.PutFile(L"C:\\work\\ZelvaneLog\\Report.log", std::wstring(L"The 64-bit run.\r\n"));
    if (record != Record::kNone) run.machine.files.PutFile(kSummary, RecordText(record, view.runId, exitCode));
    return exitCode;
  };
  run.machine.processes.SetProgram(kBuild64, child);
}

// A level-1 message as Report.log holds it: pieces of 80 units, each and
// then the rest followed by a line break; each line feed as CR LF.
std::wstring InReportLog(const std::string& message) {
  std::wstring out;
  auto put = [&out](const std::string& piece) {
    for (char unit : piece) out += unit == '\n' ? std::wstring(L"\r\n") : std::wstring(1, static_cast<wchar_t>(unit));
    out += L"\r\n";
  };
  size_t at = 0;
  for (; message.size() - at >= 80; at += 80) put(message.substr(at, 80));
  put(message.substr(at));
  return out;
}

testing::Matcher<std::string> IsRunId() {
  return testing::MatchesRegex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
}

TEST(Build64Start, UnderWow64TheLauncherRunsThe64BitBuildAndEndsWithItsExitCode) {
  for (uint32_t exitCode : {0u, 1u, 2u, 3u, 87u}) {
    support::WholeRun run;
    ChildView view;
    PlaceBuild64(run, exitCode, view);
    // The 64-bit build takes the run lock itself: the launcher does not even look.
    support::HoldRunLock(run.machine);
    run.NoteInputQueued();  // the launcher waits for no key

    EXPECT_EQ(run.Run({L"-s"}), static_cast<int>(exitCode));
    ASSERT_EQ(view.starts, 1);
    EXPECT_EQ(view.commandLine, L"\"C:\\work\\KarvelonRemover64.exe\" -s");
    ASSERT_EQ(run.machine.processes.starts.size(), 1u);
    const winsim::ProcessStart& start = run.machine.processes.starts[0];
    EXPECT_EQ(start.applicationName, kBuild64);
    // Same standard handles, inherited; same environment and working folder.
    EXPECT_EQ(start.inheritHandles, TRUE);
    EXPECT_EQ(start.startupFlags, static_cast<uint32_t>(STARTF_USESTDHANDLES));
    EXPECT_EQ(start.stdOutput, GetStdHandle(STD_OUTPUT_HANDLE));
    EXPECT_EQ(start.stdInput, GetStdHandle(STD_INPUT_HANDLE));
    EXPECT_EQ(start.stdError, GetStdHandle(STD_ERROR_HANDLE));
    EXPECT_TRUE(start.otherStartupFieldsZero);
    EXPECT_EQ(start.environment, nullptr);
    EXPECT_EQ(start.currentDirectory, nullptr);
    EXPECT_EQ(start.creationFlags, 0u);
    // It was handed a run id, and the file it was started from stayed the
    // one checked for as long as it ran.
    EXPECT_THAT(std::string(view.runId.begin(), view.runId.end()), IsRunId());
    EXPECT_FALSE(view.writable);
    EXPECT_FALSE(view.deletable);
    // It scans nothing, writes nothing of its own, and leaves the console to the 64-bit build.
    EXPECT_TRUE(view.consoleAttached);
    EXPECT_EQ(run.ConsoleBytes(), "");
    EXPECT_EQ(run.ReportText(), L"The 64-bit run.\r\n");
    EXPECT_FALSE(run.machine.files.Exists(support::WholeRun::kDebugLog));
    EXPECT_TRUE(run.machine.processes.opens.empty());
    EXPECT_THAT(run.LeftOpen(), IsEmpty());
  }
}

TEST(Build64Start, TheArgumentsGoOverAsTheProcessWasGivenThem) {
  struct {
    std::wstring commandLine;
    std::wstring passed;
  } cases[] = {
      {L"KarvelonRemover.exe", L"\"C:\\work\\KarvelonRemover64.exe\""},
      {L"KarvelonRemover.exe -s", L"\"C:\\work\\KarvelonRemover64.exe\" -s"},
      {L"\"C:\\work\\Karvelon Remover.exe\"  -s  x", L"\"C:\\work\\KarvelonRemover64.exe\"  -s  x"},
      {L"\"C:\\work\\KarvelonRemover.exe\"-s", L"\"C:\\work\\KarvelonRemover64.exe\"-s"},
      {L"KarvelonRemover.exe\t/?", L"\"C:\\work\\KarvelonRemover64.exe\"\t/?"},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    ChildView view;
    PlaceBuild64(run, 0, view);
    run.machine.processes.Self().commandLine = c.commandLine;
    // Help and unknown options are answered by the tool itself; a run goes over.
    wchar_t program[] = L"KarvelonRemover.exe";
    wchar_t* argv[] = {program, nullptr};
    EXPECT_EQ(RunSequence(1, argv), 0);
    EXPECT_EQ(view.commandLine, c.passed) << testing::PrintToString(c.commandLine);
  }
}

TEST(Build64Start, WithoutThe64BitBuildBesideItTheToolScansAndSaysWhy) {
  struct {
    const char* what;
    std::wstring ownPath;
    std::wstring placed;  // where a KarvelonRemover64.exe lies; empty for nowhere
    uint32_t error;
  } cases[] = {
      {"none at all", L"C:\\work\\KarvelonRemover.exe", L"", ERROR_FILE_NOT_FOUND},
      // Only beside the .exe counts, not in the working folder.
      {"one in the working folder only", L"C:\\tools\\KarvelonRemover.exe", L"C:\\work\\KarvelonRemover64.exe",
       ERROR_FILE_NOT_FOUND},
      {"a folder of that name", L"C:\\work\\KarvelonRemover.exe", L"", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    winsim::SystemOf(run.machine).wow64 = true;
    run.machine.files.CreateDirectories(L"C:\\tools");
    run.machine.processes.Self().imagePath = c.ownPath;
    if (!c.placed.empty()) run.machine.files.PutFile(c.placed, ThisReleasesBuild64());
    if (c.error == ERROR_ACCESS_DENIED) run.machine.files.CreateDirectories(L"C:\\work\\KarvelonRemover64.exe");
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), 0) << c.what;
    std::string console = run.ConsoleBytes();
    EXPECT_THAT(console, testing::StartsWith(std::string(kNotStarted) + "Scanning, please wait...\r\n")) << c.what;
    EXPECT_THAT(console, HasSubstr(kVerdict)) << c.what;
    EXPECT_THAT(run.ReportText(), HasSubstr(L"KarvelonRemover64.exe was not found beside this program")) << c.what;
    std::wstring folder = c.ownPath.substr(0, c.ownPath.rfind(L'\\') + 1);
    auto messages = run.DebugMessages();
    EXPECT_THAT(messages, testing::Contains(L"Start of the 64-bit build " + folder + L"KarvelonRemover64.exe failed [" +
                                            std::to_wstring(c.error) + L"]\n"))
        << c.what;
  }
}

TEST(Build64Start, On32BitWindowsTheToolNeitherLooksForNorMentionsIt) {
  support::WholeRun run;
  ChildView view;
  PlaceBuild64(run, 1, view);
  winsim::SystemOf(run.machine).wow64 = false;
  run.WriteOptions("[options]\r\nExitCodes=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(view.starts, 0);
  EXPECT_THAT(run.ConsoleBytes(), Not(HasSubstr("KarvelonRemover64.exe")));
  EXPECT_THAT(run.ConsoleBytes(), HasSubstr(kVerdict));
}

TEST(Build64Start, ASilentRunLeavesTheConsoleOnceThe64BitBuildHasIt) {
  support::WholeRun run;
  ChildView view;
  PlaceBuild64(run, 0, view);
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_TRUE(view.consoleAttached);
  EXPECT_FALSE(run.machine.console.attached);
}

// The warning of a file that is not this release's 64-bit build, as the console shows it.
std::string NotOfThisRelease(const std::string& why) {
  return "Warning: KarvelonRemover64.exe beside this program is not of this release (" + why +
         "), so it was not started and 64-bit processes cannot be read.\r\n";
}

// Not started: the warning first, then the 32-bit scan, with no verdict.
void ExpectScannedWithout64BitBuild(support::WholeRun& run, const std::string& why, const std::string& what) {
  EXPECT_EQ(run.Run(), 3) << what;
  EXPECT_TRUE(run.machine.processes.starts.empty()) << what;
  std::string console = run.ConsoleBytes();
  EXPECT_THAT(console, testing::StartsWith(NotOfThisRelease(why) + "Scanning, please wait...\r\n")) << what;
  EXPECT_THAT(console, Not(HasSubstr(kVerdict))) << what;
  std::string record = run.machine.files.Contents(kSummary);
  EXPECT_THAT(record, HasSubstr("\"build\": \"x86\"")) << what;
  EXPECT_THAT(record, HasSubstr("\"verdict\": \"incomplete\"")) << what;
  std::string warning = NotOfThisRelease(why);
  EXPECT_THAT(record, HasSubstr("\"" + warning.substr(0, warning.size() - 2) + "\"")) << what;
  std::wstring wideWhy(why.begin(), why.end());
  EXPECT_THAT(run.DebugMessages(),
              testing::Contains(L"The 64-bit build C:\\work\\KarvelonRemover64.exe was not started: " + wideWhy + L"\n"))
      << what;
  EXPECT_THAT(run.LeftOpen(), IsEmpty()) << what;
}

TEST(Build64Start, AFileThatIsNotAnX64ProgramOfThisReleaseIsNotStarted) {
  const std::string ours = KARVELON_VERSION_TEXT;
  auto with = [](const char* name, const char* value) {
    winsim::VersionStrings strings = ThisRelease();
    for (auto& entry : strings)
      if (entry.first == name) entry.second = value;
    return strings;
  };
  winsim::VersionStrings release = ThisRelease();
  winsim::VersionStrings oldFile = with("FileVersion", "1.0.0");
  winsim::VersionStrings oldProduct = with("ProductVersion", "1.0.0");
  winsim::VersionStrings launcherName = with("OriginalFilename", "KarvelonRemover.exe");
  winsim::VersionStrings longVersion = with("FileVersion", "1.1.0.0000000000000000000000000000000000000000000");
  winsim::VersionStrings none = {{"CompanyName", "Karvelon Response Team"}};
  struct {
    const char* what;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"a file that is no program", "MZ return 0", "not an x86-64 program"},
      {"the 32-bit tool copied under that name", ProgramBytes(false, &release), "not an x86-64 program"},
      {"a 64-bit library", ProgramBytes(true, &release, false), "not an x86-64 program"},
      {"a 64-bit program without a version resource", ProgramBytes(true, nullptr), "no version information"},
      {"an older 64-bit build", ProgramBytes(true, &oldFile), "version 1.0.0, not " + ours},
      {"another product version", ProgramBytes(true, &oldProduct), "product version 1.0.0, not " + ours},
      {"the launcher's own name", ProgramBytes(true, &launcherName),
       "original file name KarvelonRemover.exe, not KarvelonRemover64.exe"},
      {"a version string longer than any of ours", ProgramBytes(true, &longVersion),
       "version 1.1.0.0000000000000000000000000000000000..., not " + ours},
      {"strings but none of the version's", ProgramBytes(true, &none), "version , not " + ours},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    ChildView view;
    PlaceBuild64(run, 0, view, c.bytes);
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    ExpectScannedWithout64BitBuild(run, c.why, c.what);
    EXPECT_EQ(view.starts, 0) << c.what;
  }
}

TEST(Build64Start, ASignedLauncherStartsOnlyABuildThatItsOwnSignerCertificateSigned) {
  const std::wstring signer = L"Karvelon Response Team";
  struct {
    const char* what;
    bool launcherSigned;
    const char* childCertificate;  // null: the child is unsigned
    int32_t childVerify;
    std::string why;  // empty: started
  } cases[] = {
      {"an unsigned build", true, nullptr, 0, "not signed"},
      {"a tampered build", true, "release", static_cast<int32_t>(TRUST_E_BAD_DIGEST), "its signature does not verify"},
      {"another certificate of the same name", true, "other", 0, "not signed by this release's signer"},
      {"the same certificate", true, "release", 0, ""},
      {"both unsigned", false, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    ChildView view;
    PlaceBuild64(run, 0, view);
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    run.machine.files.PutFile(kOwnPath, ProgramBytes(false, nullptr));
    if (c.launcherSigned) run.machine.trust.Sign(kOwnPath, signer, 0, "release");
    if (c.childCertificate) run.machine.trust.Sign(kBuild64, signer, c.childVerify, c.childCertificate);
    if (c.why.empty()) {
      EXPECT_EQ(run.Run(), 0) << c.what;
      EXPECT_EQ(view.starts, 1) << c.what;
      EXPECT_EQ(run.ConsoleBytes(), "") << c.what;
      EXPECT_THAT(run.LeftOpen(), IsEmpty()) << c.what;
    } else {
      ExpectScannedWithout64BitBuild(run, c.why, c.what);
    }
  }
}

TEST(Build64Start, AToolStartedByALauncherRunsItsOwnScanAndStartsNothing) {
  struct {
    const char* what;
    std::wstring handed;
    bool recorded;  // the handed value is the run's id
  } cases[] = {
      {"a run id", L"{0000ABCD-0001-0002-0003-000000000004}", true},
      {"a value that is no run id", L"yes", false},
      {"an empty value", L"", false},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    ChildView view;
    PlaceBuild64(run, 0, view);
    run.machine.environment.Set(kRunIdVariable, c.handed);
    EXPECT_EQ(run.Run(), 0) << c.what;
    EXPECT_EQ(view.starts, 0) << c.what;
    EXPECT_TRUE(run.machine.processes.starts.empty()) << c.what;
    std::string console = run.ConsoleBytes();
    EXPECT_THAT(console, testing::StartsWith("Scanning, please wait...\r\n")) << c.what;
    EXPECT_THAT(console, HasSubstr(kVerdict)) << c.what;
    std::string record = run.machine.files.Contents(kSummary);
    EXPECT_THAT(record, HasSubstr("\"build\": \"x86\"")) << c.what;
    if (c.recorded) {
      std::string id(c.handed.begin(), c.handed.end());
      EXPECT_THAT(record, HasSubstr("\"runId\": \"" + id + "\"")) << c.what;
      EXPECT_THAT(run.DebugMessages(), testing::Contains(L"Started by a launcher, run " + c.handed +
                                                         L": this program starts no other build.\n"));
    } else {
      EXPECT_THAT(record, testing::ContainsRegex("\"runId\": \"\\{[0-9A-F]{8}-")) << c.what;
    }
  }
}

TEST(Build64Start, TheExitCodeCountsOnlyWithTheRecordOfThisRunByThisRelease) {
  const std::string ours = KARVELON_VERSION_TEXT;
  struct {
    const char* what;
    Record record;
    std::string why;
  } cases[] = {
      {"no record", Record::kNone, "ZelvaneLog\\Summary.json is missing"},
      {"a record that does not parse", Record::kNotJson, "ZelvaneLog\\Summary.json cannot be read"},
      {"the record of another run", Record::kOtherRun, "it is the record of another run"},
      {"a 32-bit build's record", Record::kBuildX86, "it is not the record of the 64-bit build"},
      {"another version's record", Record::kOtherVersion, "it is not the record of version " + ours},
      {"another exit code", Record::kOtherExitCode, "it does not give the exit code the program ended with"},
      {"a run that never ended", Record::kRunning, "it does not give the exit code the program ended with"},
  };
  for (const auto& c : cases) {
    for (bool exitCodes : {true, false}) {
      support::WholeRun run;
      ChildView view;
      PlaceBuild64(run, 0, view, ThisReleasesBuild64(), c.record);
      if (exitCodes) run.WriteOptions("[options]\r\nExitCodes=1\r\n");
      // A clean record of an earlier run is not this run's, whatever it says.
      run.machine.files.PutFile(kSummary, RecordText(Record::kThisRun, L"{0000ABCD-0001-0002-0003-000000000004}", 0));
      run.NoteInputQueued();
      EXPECT_EQ(run.Run(), exitCodes ? 3 : 0) << c.what;
      EXPECT_EQ(view.starts, 1) << c.what;
      std::string line = "Warning: KarvelonRemover64.exe left no record of this run (" + c.why +
                         "), so its outcome is unknown and this scan is incomplete.\n";
      EXPECT_EQ(run.ConsoleBytes(), line.substr(0, line.size() - 1) + "\r\n") << c.what;
      // After the 64-bit build's own lines.
      EXPECT_EQ(run.ReportText(), L"The 64-bit run.\r\n" + InReportLog(line)) << c.what;
      EXPECT_THAT(run.LeftOpen(), IsEmpty()) << c.what;
    }
  }
}

}  // namespace
