// The 32-bit tool on 64-bit Windows hands the run to KarvelonRemover64.exe
// from its own folder and passes its exit code on; without it, it runs the
// scan itself and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/run_sequence.h"
#include "support/run_lock_holder.h"
#include "support/whole_run.h"
#include "winsim/system/system.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const wchar_t kBuild64[] = L"C:\\work\\KarvelonRemover64.exe";
const char kNotStarted[] =
    "KarvelonRemover64.exe was not found beside this program or could not be started, so this 32-bit run cannot "
    "read 64-bit processes.\r\n";

// What the 64-bit build saw when it started.
struct ChildView {
  int starts = 0;
  std::wstring commandLine;
  bool consoleAttached = false;
};

// A WOW64 machine with the 64-bit build beside the tool, ending with `exitCode`.
void PlaceBuild64(support::WholeRun& run, uint32_t exitCode, ChildView& view) {
  winsim::SystemOf(run.machine).wow64 = true;
  run.machine.files.PutFile(kBuild64, "MZ");
  winsim::Program child;
  child.main = [&run, &view, exitCode](const std::wstring& commandLine) {
    ++view.starts;
    view.commandLine = commandLine;
    view.consoleAttached = run.machine.console.attached;
    return exitCode;
  };
  run.machine.processes.SetProgram(kBuild64, child);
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
    // It scans nothing, writes nothing, and leaves the console to the 64-bit build.
    EXPECT_TRUE(view.consoleAttached);
    EXPECT_EQ(run.ConsoleBytes(), "");
    EXPECT_FALSE(run.machine.files.Exists(L"C:\\work\\ZelvaneLog"));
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
    if (!c.placed.empty()) run.machine.files.PutFile(c.placed, "MZ");
    if (c.error == ERROR_ACCESS_DENIED) run.machine.files.CreateDirectories(L"C:\\work\\KarvelonRemover64.exe");
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), 0) << c.what;
    std::string console = run.ConsoleBytes();
    EXPECT_THAT(console, testing::StartsWith(std::string(kNotStarted) + "Scanning, please wait...\r\n")) << c.what;
    EXPECT_THAT(console, HasSubstr("Congratulations! Your system is clean!\r\n")) << c.what;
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
  EXPECT_THAT(run.ConsoleBytes(), HasSubstr("Congratulations! Your system is clean!\r\n"));
}

TEST(Build64Start, ASilentRunLeavesTheConsoleOnceThe64BitBuildHasIt) {
  support::WholeRun run;
  ChildView view;
  PlaceBuild64(run, 0, view);
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_TRUE(view.consoleAttached);
  EXPECT_FALSE(run.machine.console.attached);
}

}  // namespace
