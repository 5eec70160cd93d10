#include "driver/exit_code.h"

int OutcomeExitCode(RunOutcome outcome, const RunOptions& options) {
  return options.ExitCodes == 1 ? OutcomeCode(outcome) : 0;
}

namespace {

bool ExitCodesAskedFor() {
  return ReadOptionFlag(L"ExitCodes") == 1;
}

}  // namespace

int RefusedRunExitCode() { return ExitCodesAskedFor() ? kExitRunInProgress : 0; }

int UnknownOutcomeExitCode() { return ExitCodesAskedFor() ? OutcomeCode(RunOutcome::kIncomplete) : 0; }
