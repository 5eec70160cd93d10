// The process exit code. Only with [options] ExitCodes=1 does it tell the
// outcome; otherwise it is 0, whatever was found. The command-line answers
// (driver/command_line.h) have codes of their own.
#pragma once
#include "log/run_summary.h"

// 0 clean, 1 infected and not (or not wholly) cleaned, 2 infected and every
// cleaning step succeeded, 4 nothing found but the report or the run record
// could not be written (`outputLost`), 3 nothing found but the scan was
// incomplete.
int OutcomeExitCode(const RunSummary& summary, int clean, bool outputLost);

// A run that did not start because another was in progress, or because
// the run lock could not be taken: 1618 with ExitCodes=1 (read from the
// options file here, since that run reads nothing else), else 0.
int RefusedRunExitCode();

// A run whose outcome the launcher cannot vouch for: 3 (incomplete) with
// ExitCodes=1 (read from the options file here, since the launcher reads
// nothing else), else 0.
int UnknownOutcomeExitCode();

const int kExitClean = 0;
const int kExitInfectedNotCleaned = 1;
const int kExitInfectedCleaned = 2;
const int kExitIncomplete = 3;
const int kExitOutputLost = 4;
// ERROR_INVALID_PARAMETER: an option the tool does not know.
const int kExitUnknownOption = 87;
// ERROR_INSTALL_ALREADY_RUNNING, which software-distribution systems retry on.
const int kExitRunInProgress = 1618;
