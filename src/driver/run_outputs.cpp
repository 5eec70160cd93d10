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

namespace {

bool WriteFinalRecord(RunOutcome outcome, const RunOptions& options) {
  return WriteRunSummary(OutcomeVerdict(outcome), OutcomeExitCode(outcome, options));
}

}  // namespace

RunOutcome RunOutputs::Finish(const RunOptions& options) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  // A disk that filled during the run shows only once the buffers are out.
  log->Flush();
  if (!logsLost_ && !log->LogsWritten()) WarnLogsLost();
  RunOutcome outcome = RunOutcomeOf(g_RunSummary.get(), options.Clean);
  if (WriteFinalRecord(outcome, options)) return outcome;
  WarnRecordLost();
  return RunOutcomeOf(g_RunSummary.get(), options.Clean);
}

void RunOutputs::RewriteRecord(RunOutcome outcome, const RunOptions& options) const {
  if (!recordLost_) WriteFinalRecord(outcome, options);
}

void RunOutputs::WarnLogsLost() {
  logsLost_ = true;
  // Level 1 reaches the console whatever became of the files.
  std::wstring text =
      L"Warning: the logs cannot be written in " + InWorkingFolder(L"ZelvaneLog") + L", so this run leaves no report.\n";
  ReportOutputLost(text.c_str());
}

void RunOutputs::WarnRecordLost() {
  if (recordLost_) return;
  recordLost_ = true;
  std::wstring text =
      L"Warning: the run record " + InWorkingFolder(L"ZelvaneLog\\Summary.json") + L" could not be written.\n";
  ReportOutputLost(text.c_str());
}
