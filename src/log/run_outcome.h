// What a run comes to, decided here only, from its record: the console's
// clean line, Summary.json's verdict and exitCode, the process exit code and
// the outcome event all follow this one decision.
#pragma once
#include "log/run_summary.h"

// The values are the exit codes with ExitCodes=1 (the outcome event's id is
// 1000 more).
enum class RunOutcome {
  kClean = 0,               // looked everywhere, found nothing, every output written
  kInfectedNotCleaned = 1,  // Clean=0, or a cleaning step failed
  kInfectedCleaned = 2,     // Clean=1 and every cleaning step succeeded
  kIncomplete = 3,          // nothing found, but a phase could not look (it warned)
  kOutputLost = 4,          // nothing found, but a log or the record was not written
};

// What the scan found and cleaned, leaving lost outputs aside: never
// kOutputLost. A finding decides over an incomplete scan.
RunOutcome ScanOutcome(const RunSummary& summary, int clean);
// The whole run: the scan's outcome, except that lost output decides over an
// incomplete or clean scan.
RunOutcome RunOutcomeOf(const RunSummary& summary, int clean);

int OutcomeCode(RunOutcome outcome);
// Summary.json's verdict: "clean", "infected" or "incomplete".
const char* OutcomeVerdict(RunOutcome outcome);
