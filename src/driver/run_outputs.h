// What a run leaves for the administrator, and the warnings when it cannot:
// the two logs and the run record ZelvaneLog\Summary.json, which is written
// once at the start (verdict "running") and replaced at the end.
#pragma once
#include "driver/options.h"

class RunOutputs {
 public:
  // Opens the logs and starts the record; warns at once when a log cannot
  // be created, opened or written.
  void OpenLogs();
  // The record as far as it is known before the scan.
  void WriteRunningRecord();
  // At the end of the scan: warns about a log that failed since, works out
  // the exit code and writes the final record. Returns the exit code.
  int Finish(const RunOptions& options);
  // A log or the record could not be written.
  bool OutputLost() const { return logsLost_ || recordLost_; }
  // Writes the final record again with what was added after Finish (a
  // notice); the record Finish wrote stays when this one cannot be written.
  void RewriteRecord(int exitCode) const;

 private:
  void WarnLogsLost();
  void WarnRecordLost();
  int ExitCode(const RunOptions& options) const;

  bool logsLost_ = false;
  bool recordLost_ = false;
};
