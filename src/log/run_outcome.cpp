#include "log/run_outcome.h"

#include <algorithm>

namespace {

// Each worm thread terminated, each reported service's file handed to an
// engine run that started and was waited for.
bool EveryCleaningStepSucceeded(const RunSummary& summary) {
  // A thread listed twice (two scan pairs chose its process) is ended once;
  // one success for it is enough.
  for (const RunSummary::WormThread& thread : summary.wormThreads) {
    bool ended = std::any_of(summary.terminations.begin(), summary.terminations.end(),
                             [&](const RunSummary::Termination& t) { return t.threadId == thread.threadId && t.terminated; });
    if (!ended) return false;
  }
  if (!summary.filesNotHanded.empty()) return false;
  if (!summary.services.empty() && summary.engineRuns.empty()) return false;
  for (const RunSummary::EngineRun& run : summary.engineRuns)
    if (!run.started) return false;
  return true;
}

}  // namespace

RunOutcome ScanOutcome(const RunSummary& summary, int clean) {
  if (!summary.services.empty() || !summary.wormThreads.empty())
    return clean == 1 && EveryCleaningStepSucceeded(summary) ? RunOutcome::kInfectedCleaned
                                                             : RunOutcome::kInfectedNotCleaned;
  // Every phase that could not look warned; the warnings about lost output
  // speak of the logs, not of the machine.
  if (summary.warnings.size() > summary.outputWarnings) return RunOutcome::kIncomplete;
  return RunOutcome::kClean;
}

RunOutcome RunOutcomeOf(const RunSummary& summary, int clean) {
  RunOutcome scan = ScanOutcome(summary, clean);
  if (scan == RunOutcome::kInfectedCleaned || scan == RunOutcome::kInfectedNotCleaned) return scan;
  return summary.outputWarnings > 0 ? RunOutcome::kOutputLost : scan;
}

int OutcomeCode(RunOutcome outcome) { return static_cast<int>(outcome); }

const char* OutcomeVerdict(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kClean:
      return "clean";
    case RunOutcome::kInfectedNotCleaned:
    case RunOutcome::kInfectedCleaned:
      return "infected";
    case RunOutcome::kIncomplete:
    case RunOutcome::kOutputLost:
      break;
  }
  return "incomplete";
}
