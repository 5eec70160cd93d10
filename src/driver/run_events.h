// The run's events in the Application event log, from the source
// KarvelonRemover: one for the outcome and one per finding, read from the
// run record so that they agree with Summary.json. Every event's last three
// insertion strings are the record's full path, the version and the build.
#pragma once
#include "driver/options.h"
#include "log/run_outcome.h"
#include "log/run_summary.h"

// Event ids: the outcome (1000 + the outcome's code, log/run_outcome.h),
// the refused run, and one per finding.
const DWORD kEventClean = 1000;
const DWORD kEventInfectedNotCleaned = 1001;
const DWORD kEventInfectedCleaned = 1002;
const DWORD kEventIncomplete = 1003;
const DWORD kEventOutputLost = 1004;
const DWORD kEventRefused = 1005;
const DWORD kEventService = 1010;
const DWORD kEventWormThread = 1011;
const DWORD kEventHookedExport = 1012;

class RunEvents {
 public:
  // With EventLog on, registers the source (a notice when it cannot).
  void Begin(const RunOptions& options);
  // With EventLog on, reports the outcome and every finding; `exitCode` is
  // the process's, as the record holds it.
  // A notice when they cannot be reported; true then.
  bool Report(const RunSummary& summary, RunOutcome outcome, int exitCode);

 private:
  bool enabled_ = false;
};

// The event of a run that left everything to the run in progress (it reads
// EventLog from the options file itself, and reports nothing when it is
// off); `exitCode` is the one it ends with.
void ReportRefusedRunEvent(int exitCode);
