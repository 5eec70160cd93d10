#include "driver/exit_code.h"

#include <cstring>

#include "driver/options.h"

int OutcomeExitCode(const RunSummary& summary, int clean, bool outputLost) {
  const char* verdict = SummaryVerdict(summary);
  // A finding decides over an incomplete scan and over lost output.
  if (std::strcmp(verdict, "infected") == 0)
    return clean == 1 && EveryCleaningStepSucceeded(summary) ? kExitInfectedCleaned : kExitInfectedNotCleaned;
  if (outputLost) return kExitOutputLost;
  return std::strcmp(verdict, "incomplete") == 0 ? kExitIncomplete : kExitClean;
}

namespace {

bool ExitCodesAskedFor() {
  int exitCodes = 0;
  ReadOptionFlag(L"ExitCodes", &exitCodes);
  return exitCodes == 1;
}

}  // namespace

int RefusedRunExitCode() { return ExitCodesAskedFor() ? kExitRunInProgress : 0; }

int UnknownOutcomeExitCode() { return ExitCodesAskedFor() ? kExitIncomplete : 0; }
