#include "driver/run_sequence.h"

#include "driver/build64_start.h"
#include "driver/command_line.h"
#include "driver/engine_warning.h"
#include "driver/exit_code.h"
#include "driver/key_wait.h"
#include "driver/option_table.h"
#include "driver/options.h"
#include "driver/privileges.h"
#include "driver/run_events.h"
#include "driver/run_lock.h"
#include "driver/run_outputs.h"
#include "driver/service_restart.h"
#include "driver/engine_hand_off.h"
#include "driver/service_triage.h"
#include "hooks/hook_sweep.h"
#include "log/debug_agent.h"
#include "log/run_outcome.h"
#include "log/run_summary.h"
#include "platform/console.h"
#include "platform/owner.h"
#include "platform/system_library.h"
#include "platform/win32.h"
#include "services/journaled_keys.h"
#include "services/service_registry_scan.h"
#include "threads/start_routine.h"
#include "threads/system_info.h"
#include "threads/terminate_worm_threads.h"
#include "threads/thread_snapshot.h"
#include "threads/worm_threads.h"

namespace {

void RecordRunOptions(const RunOptions& options, int silent) {
  RecordSwitch("silent", silent != 0);
  size_t count = 0;
  const OptionEntry* table = OptionTable(&count);
  // The key stays out: the record holds no secret.
  for (size_t k = 0; k < count; ++k) {
    if (table[k].kind == OptionEntry::kFlag) RecordOption(table[k].name, options.*table[k].flag);
    else if (table[k].kind == OptionEntry::kText) RecordOption(table[k].name, (options.*table[k].text).c_str());
  }
}

void ReportUnloadedLibrary(const wchar_t* path, DWORD error) {
  CDebugAgent::GetInstance()->Print(0, L"Load library %s failed [%d]\n", path, static_cast<int>(error));
}

}  // namespace

int RunSequence(int argc, wchar_t** argv) {
  // Help, the version and an unknown option are answered before anything
  // is touched: no privilege, no log, no lock, no scan.
  CommandLine command = ReadCommandLine(argc, argv);
  if (command.kind != CommandLine::kRun) return AnswerCommandLine(command);
  platform::RestrictLibrarySearch();
  int silent = command.silent;
  // On 64-bit Windows the 64-bit build beside this one runs the scan; this
  // one only passes its outcome on. It runs the scan itself when it cannot.
  Build64Start build64;
  if (RunBuild64(build64, silent != 0)) return static_cast<int>(build64.exitCode);
  if (silent) platform::DetachFromConsole();

  // A second run at once would read keys the first has widened and write
  // into the same logs: it leaves everything to the run in progress.
  RunLock runLock;
  if (!runLock.Take()) {
    runLock.ReportRefusal();
    int refusedExitCode = RefusedRunExitCode();
    ReportRefusedRunEvent(refusedExitCode);
    return refusedExitCode;
  }

  // Without the debug privilege (no administrator's token, or a token that
  // cannot even be adjusted) the scan cannot see into other processes.
  bool rightsMissing = EnablePrivilege(L"SeDebugPrivilege") != PrivilegeResult::kEnabled;
  EnablePrivilege(L"SeTakeOwnershipPrivilege");
  // A key taken over to be read must go back to its former owner (often
  // SYSTEM), and Windows lets an owner outside the token be set only with this.
  EnablePrivilege(L"SeRestorePrivilege");

  CDebugAgent* log = CDebugAgent::GetInstance();
  RunOutputs outputs;
  outputs.OpenLogs();
  RecordRunId(build64.runId);
  platform::LoadSystemImports(ReportUnloadedLibrary);
  if (rightsMissing) ReportWarning(L"Warning: administrator rights are missing, so this scan is incomplete.\n");
  ReportBuild64NotStarted(build64);
  // Keys an earlier run was cut short with are put back before anything reads them.
  RestoreJournaledKeys();

  CSystemInfo* system = CSystemInfo::GetInstance();
  system->QueryVersion();
  RecordWindowsVersion(system->versionText);
  system->SetStartFrameLayout();
  // Without known start frames no worm thread can be recognised (it warns).
  DiscoverStartFrames();

  RunOptions options;
  ReadRunOptions(options);
  RecordRunOptions(options, silent);
  NoteSettingsFile();
  // Kept with the options until the logs are open; printed before the first
  // record, so that even the record of a run cut short holds them.
  ReportSettingsNotices(options);
  outputs.WriteRunningRecord();

  SuspiciousServiceList suspiciousList;
  SuspiciousServiceList cleanList;

  platform::WriteConsoleText(L"Scanning, please wait...\n\n");
  SetSuspiciousFileList(suspiciousList);
  TriageSuspiciousServices(suspiciousList, cleanList);

  TakeThreadSnapshot();
  BeginWormThreadScan();
  for (const ScanPair& pair : FormScanPairs(options))
    FindWormThreads(pair.commandLineText.c_str(), pair.imageName.c_str());
  // A process it had to judge but could not read leaves worm threads possible (it warns).
  EndWormThreadScan();
  const std::vector<uint32_t>& wormThreads = g_WormThreadList.get();

  if (options.Clean == 1) {
    if (!wormThreads.empty()) {
      log->Print(1, L"\nStart clean...\n");
      TerminateWormThreads();
    }
    if (!cleanList.empty()) {
      HandOffToCleanupEngine(cleanList, silent);
      WarnIfEngineNotStarted(cleanList);
    }
    if (options.RestartService == 1) RestartNetsvcsServices(cleanList);
  }
  // Restores only with Clean; what it finds stays out of the verdict.
  SweepProcessHooks(options.Clean);

  // Every phase that could not look has warned (a planted 64-bit build too);
  // the line speaks of the scan, so lost logs, which warn of their own, leave it.
  if (ScanOutcome(g_RunSummary.get(), options.Clean) == RunOutcome::kClean)
    log->Print(1, L"Congratulations! Your system is clean!\n");

  // After the scan, so that the scan never reads a source key it made itself.
  RunEvents events;
  events.Begin(options);
  // Written before the key wait, so that a window closed there loses nothing.
  RunOutcome outcome = outputs.Finish(options);
  int exitCode = OutcomeExitCode(outcome, options);
  // A notice that the events could not be reported belongs in the record too.
  if (events.Report(g_RunSummary.get(), outcome, exitCode)) outputs.RewriteRecord(outcome, options);
  platform::WriteConsoleText(L"Press any key to exit...\n");
  log->Flush();
  WaitForKeyPress();
  log->Flush();
  return exitCode;
}
