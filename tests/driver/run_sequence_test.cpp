// Whole runs: the command line, the privilege step, the key wait and what a
// run leaves behind, on an otherwise clean machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_lock_holder.h"
#include "support/whole_run.h"

namespace {

using testing::IsEmpty;

// The hook sweep names the one process of the standard machine, the tool's own.
const std::string kSweep = support::ToolSweepLine();
const std::wstring kReportSweep(kSweep.begin(), kSweep.end());
const std::string kCleanConsole =
    "Scanning, please wait...\r\n\r\n" + kSweep + "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n";
const std::wstring kCleanReport = kReportSweep + L"\r\nCongratulations! Your system is clean!\r\n\r\n";
const wchar_t kVerdict[] = L"Congratulations! Your system is clean!\n";
const char kWarningLine[] = "Warning: administrator rights are missing, so this scan is incomplete.\r\n";
const wchar_t kWarning[] = L"Warning: administrator rights are missing, so this scan is incomplete.\n";

size_t Count(const std::vector<std::wstring>& messages, const wchar_t* message) {
  return std::count(messages.begin(), messages.end(), std::wstring(message));
}

// Debug.log also holds the scan's own detail; what the driver adds is the
// verdict as the last message, or the warning as the first and no verdict.
void ExpectCleanDebugLog(const support::WholeRun& run, const std::string& context) {
  auto messages = run.DebugMessages();
  ASSERT_FALSE(messages.empty()) << context;
  EXPECT_EQ(messages.back(), kVerdict) << context;
  EXPECT_EQ(Count(messages, kVerdict), 1u) << context;
  EXPECT_EQ(Count(messages, kWarning), 0u) << context;
}

void ExpectWarnedDebugLog(const support::WholeRun& run, const std::string& context) {
  auto messages = run.DebugMessages();
  ASSERT_FALSE(messages.empty()) << context;
  EXPECT_EQ(messages.front(), kWarning) << context;
  EXPECT_EQ(Count(messages, kWarning), 1u) << context;
  EXPECT_EQ(Count(messages, kVerdict), 0u) << context;
}

TEST(RunSequence, SilentOnlyWhenTheFirstArgumentBeginsWithDashLowercaseS) {
  struct {
    std::vector<std::wstring> arguments;
    bool silent;
  } cases[] = {
      {{L"-s"}, true}, {{L"-silent"}, true}, {{L"-sX"}, true}, {{L"-s", L"more"}, true},
      {{L"-s", L"-S"}, true}, {{L"-s", L"/?"}, true}, {{}, false},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    std::string shown = testing::PrintToString(c.arguments);
    EXPECT_EQ(run.Run(c.arguments), 0) << shown;
    EXPECT_EQ(run.ConsoleBytes(), c.silent ? std::string() : kCleanConsole) << shown;
    // The logs do not depend on the console.
    EXPECT_EQ(run.ReportText(), kCleanReport) << shown;
    ExpectCleanDebugLog(run, shown);
    EXPECT_THAT(run.LeftOpen(), IsEmpty()) << shown;
  }
}

TEST(RunSequence, SilentModeNeedsNoKeyPress) {
  support::WholeRun run;
  run.NoteInputQueued();  // nothing queued: a key wait on the console would fail the run
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_EQ(run.ConsoleBytes(), "");
  EXPECT_EQ(run.ReportText(), kCleanReport);
}

TEST(RunSequence, TheKeyWaitIgnoresModifiersAndEndsTheRun) {
  support::WholeRun run;
  INPUT_RECORD shift{};
  shift.EventType = KEY_EVENT;
  shift.Event.KeyEvent.bKeyDown = TRUE;
  shift.Event.KeyEvent.wVirtualKeyCode = 0x10;
  support::PushInput(run.machine, shift);
  run.QueueKeyPress(L'q');
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.ConsoleBytes(), kCleanConsole);
  EXPECT_EQ(support::PendingInput(run.machine), 1u);  // the key-up of 'q'
}

TEST(RunSequence, BothLogsAreCompleteOnDiskWhileTheKeyWaitBlocks) {
  support::WholeRun run;
  run.NoteInputQueued();
  // No key queued: the key wait is where the run stops.
  EXPECT_THROW(run.Run(), winsim::UnmodeledCall);
  EXPECT_EQ(run.ConsoleBytes(), kCleanConsole);
  EXPECT_EQ(run.ReportText(), kCleanReport);
  ExpectCleanDebugLog(run, "at the key wait");
}

TEST(RunSequence, EnablesBothPrivilegesForAnAdministrator) {
  support::WholeRun run;
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.machine.token.IsEnabled(L"SeDebugPrivilege"));
  EXPECT_TRUE(run.machine.token.IsEnabled(L"SeTakeOwnershipPrivilege"));
  EXPECT_FALSE(run.machine.token.IsEnabled(L"SeBackupPrivilege"));
}

TEST(RunSequence, WithoutTheDebugPrivilegeItWarnsAndWithholdsTheVerdict) {
  struct {
    const char* token;
    std::vector<std::wstring> missing;
    bool warned;
    uint32_t openError = 0;
    uint32_t lookupError = 0;
  } cases[] = {
      {"standard user", {}, true},
      {"administrator without SeDebugPrivilege", {L"SeDebugPrivilege"}, true},
      {"administrator without SeTakeOwnershipPrivilege", {L"SeTakeOwnershipPrivilege"}, false},
      {"a token that cannot be opened", {L""}, true, ERROR_ACCESS_DENIED},
      {"privileges that cannot be looked up", {L""}, true, 0, ERROR_NO_SUCH_PRIVILEGE},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    auto& privileges = run.machine.token.privileges;
    // A standard user can take the run lock only where it is a global mutex.
    if (c.missing.empty()) {
      run.machine.token.MakeStandardUser();
      support::WithoutPrivateNamespaces(run.machine);
      // An administrator's run registered the event source before; a
      // standard user could not.
      support::RegisterToolEventSource(run.machine);
    }
    run.machine.token.openError = c.openError;
    run.machine.token.lookupError = c.lookupError;
    for (const auto& name : c.missing)
      for (auto it = privileges.begin(); it != privileges.end(); ++it)
        if (it->name == name) {
          privileges.erase(it);
          break;
        }
    EXPECT_EQ(run.Run(), 0) << c.token;
    if (c.warned) {
      EXPECT_EQ(run.ConsoleBytes(),
                std::string(kWarningLine) + "Scanning, please wait...\r\n\r\n" + kSweep + "Press any key to exit...\r\n")
          << c.token;
      EXPECT_EQ(run.ReportText(),
                L"Warning: administrator rights are missing, so this scan is incomplete.\r\n\r\n" + kReportSweep + L"\r\n")
          << c.token;
      ExpectWarnedDebugLog(run, c.token);
    } else {
      EXPECT_EQ(run.ConsoleBytes(), kCleanConsole) << c.token;
      EXPECT_EQ(run.ReportText(), kCleanReport) << c.token;
      ExpectCleanDebugLog(run, c.token);
    }
    EXPECT_THAT(run.LeftOpen(), IsEmpty()) << c.token;
  }
}

TEST(RunSequence, TheWarningReachesTheLogsInSilentMode) {
  support::WholeRun run;
  run.machine.token.MakeStandardUser();
  support::WithoutPrivateNamespaces(run.machine);
  EXPECT_EQ(run.Run({L"-silent"}), 0);
  EXPECT_EQ(run.ConsoleBytes(), "");
  ExpectWarnedDebugLog(run, "silent");
}

}  // namespace
