#include "driver/engine_warning.h"

#include "driver/working_folder.h"
#include "log/run_summary.h"
#include "platform/format.h"

void WarnIfEngineNotStarted(const SuspiciousServiceList& cleanList) {
  const RunSummary& summary = g_RunSummary.get();
  const RunSummary::EngineRun* failed = nullptr;
  size_t handedToAStartedRun = 0;
  for (const RunSummary::EngineRun& run : summary.engineRuns) {
    if (run.started) handedToAStartedRun += run.files.size();
    else if (!failed) failed = &run;
  }
  if (!failed) return;
  size_t notCleaned = cleanList.size() > handedToAStartedRun ? cleanList.size() - handedToAStartedRun : 0;
  wchar_t text[600];
  platform::FormatWide(text, sizeof(text) / sizeof(text[0]),
                       L"Warning: the cleanup engine could not be started (%s [%d]), so %d %s not cleaned.\n",
                       InWorkingFolder(L"TestRVX.exe").c_str(), static_cast<int>(failed->startError),
                       static_cast<int>(notCleaned),
                       notCleaned == 1 ? L"reported library was" : L"reported libraries were");
  ReportWarning(text);
}
