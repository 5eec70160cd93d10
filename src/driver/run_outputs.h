// What a run leaves for the administrator, and the warnings when it cannot:
// the two logs and the run record ZelvaneLog\Summary.json, which is written
// once at the start (verdict "running") and replaced at the end.
#pragma once
#include "driver/options.h"
#include "log/run_outcome.h"

class RunOutputs {
 public:
  // Opens the logs and starts the record; warns at once when a log cannot
  // be created, opened or written.
  void OpenLogs();
  // The record as far as it is known before the scan.
  void WriteRunningRecord();
  // At the end of the scan: warns about a log that failed since, decides the
  // outcome and writes the final record with it. Returns the outcome, a
  // lost record included.
  RunOutcome Finish(const RunOptions& options);
  // Writes the final record again with what was added after Finish (a
  // notice); the record Finish wrote stays when this one cannot be written.
  void RewriteRecord(RunOutcome outcome, const RunOptions& options) const;

 private:
  void WarnLogsLost();
  void WarnRecordLost();

  bool logsLost_ = false;
  bool recordLost_ = false;
};
