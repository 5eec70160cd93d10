// The process exit code. Only with [options] ExitCodes=1 does it tell the
// outcome; otherwise it is 0, whatever was found. The command-line answers
// (driver/command_line.h) have codes of their own.
#pragma once
#include "driver/options.h"
#include "log/run_outcome.h"

// The outcome's code (log/run_outcome.h) with ExitCodes=1, else 0.
int OutcomeExitCode(RunOutcome outcome, const RunOptions& options);

// A run that did not start because another was in progress, or because
// the run lock could not be taken: 1618 with ExitCodes=1 (read from the
// options file here, since that run reads nothing else), else 0.
int RefusedRunExitCode();

// A run whose outcome the launcher cannot vouch for: 3 (incomplete) with
// ExitCodes=1 (read from the options file here, since the launcher reads
// nothing else), else 0.
int UnknownOutcomeExitCode();

// ERROR_INVALID_PARAMETER: an option the tool does not know.
const int kExitUnknownOption = 87;
// ERROR_INSTALL_ALREADY_RUNNING, which software-distribution systems retry on.
const int kExitRunInProgress = 1618;
