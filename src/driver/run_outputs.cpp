#include "driver/run_outputs.h"

#include <string>

#include "driver/exit_code.h"
#include "driver/working_folder.h"
#include "log/debug_agent.h"
#include "log/run_summary.h"

void RunOutputs::OpenLogs() {
  if (!CDebugAgent::GetInstance()->Open()) WarnLogsLost();
  BeginRunSummary();
}

void RunOutputs::WriteRunningRecord() {
  if (!WriteRunningSummary()) WarnRecordLost();
}

int RunOutputs::Finish(const RunOptions& options) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  // A disk that filled during the run shows only once the buffers are out.
  log->Flush();
  if (!logsLost_ && !log->LogsWritten()) WarnLogsLost();
  int exitCode = ExitCode(options);
  if (!WriteRunSummary(exitCode)) {
    WarnRecordLost();
    exitCode = ExitCode(options);
  }
  return exitCode;
}

void RunOutputs::RewriteRecord(int exitCode) const {
  if (!recordLost_) WriteRunSummary(exitCode);
}

void RunOutputs::WarnLogsLost() {
  logsLost_ = true;
  // Level 1 reaches the console whatever became of the files.
  std::wstring text =
      L"Warning: the logs cannot be written in " + InWorkingFolder(L"ZelvaneLog") + L", so this run leaves no report.\n";
  ReportWarning(text.c_str());
}

void RunOutputs::WarnRecordLost() {
  if (recordLost_) return;
  recordLost_ = true;
  std::wstring text =
      L"Warning: the run record " + InWorkingFolder(L"ZelvaneLog\\Summary.json") + L" could not be written.\n";
  ReportWarning(text.c_str());
}

int RunOutputs::ExitCode(const RunOptions& options) const {
  if (options.ExitCodes != 1) return 0;
  return OutcomeExitCode(g_RunSummary.get(), options.Clean, OutputLost());
}
