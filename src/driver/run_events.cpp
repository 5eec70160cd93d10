#include "driver/run_events.h"

#include <string>
#include <vector>

#include "driver/event_source.h"
#include "driver/working_folder.h"
#include "karvelon_version.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/process_width.h"
#include "platform/win32.h"

namespace {

struct OutcomeEvent {
  DWORD id;
  WORD type;
};
// By the outcome's code.
const OutcomeEvent kOutcomeEvents[] = {
    {kEventClean, EVENTLOG_INFORMATION_TYPE},       {kEventInfectedNotCleaned, EVENTLOG_ERROR_TYPE},
    {kEventInfectedCleaned, EVENTLOG_WARNING_TYPE}, {kEventIncomplete, EVENTLOG_WARNING_TYPE},
    {kEventOutputLost, EVENTLOG_WARNING_TYPE},
};

std::wstring Number(uint64_t value) {
  wchar_t text[24];
  platform::FormatWide(text, 24, L"%llu", static_cast<unsigned long long>(value));
  return text;
}

std::wstring Address(uint64_t value) {
  wchar_t text[24];
  platform::FormatWide(text, 24, L"0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// What the cleaning did: "done", "failed", or "notAsked" without Clean=1.
const wchar_t* CleaningResult(int result) { return result < 0 ? L"notAsked" : result ? L"done" : L"failed"; }

int TerminationResult(const RunSummary& summary, uint32_t threadId) {
  int result = -1;
  for (const RunSummary::Termination& termination : summary.terminations) {
    if (termination.threadId != threadId) continue;
    if (termination.terminated) return 1;
    result = 0;
  }
  return result;
}

class EventWriter {
 public:
  EventWriter() : source_(RegisterEventSourceW(nullptr, kEventSourceName)) {
    if (!source_) error_ = GetLastError();
  }

  // `values` first, then the record's path, the version and the build.
  void Report(DWORD id, WORD type, std::vector<std::wstring> values) {
    if (!source_) return;
    values.push_back(InWorkingFolder(L"ZelvaneLog\\Summary.json"));
    values.push_back(KARVELON_VERSION_WIDE);
    values.push_back(Wide(platform::BuildName()));
    std::vector<LPCWSTR> strings;
    for (const std::wstring& value : values) strings.push_back(value.c_str());
    if (!ReportEventW(source_.Get(), type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(),
                      nullptr) &&
        error_ == ERROR_SUCCESS)
      error_ = GetLastError();
  }

  // ERROR_SUCCESS, or the first error.
  DWORD Error() const { return error_; }

 private:
  platform::UniqueEventSource source_;
  DWORD error_ = ERROR_SUCCESS;
};

void NoteEventLogFailure(const wchar_t* what, DWORD error) {
  wchar_t text[200];
  platform::FormatWide(text, 200, L"Event log: %s [%d].\n", what, static_cast<int>(error));
  ReportNotice(text);
}

}  // namespace

void RunEvents::Begin(const RunOptions& options) {
  enabled_ = options.EventLog == 1;
  if (!enabled_) return;
  LONG error = RegisterEventMessageFile();
  if (error != ERROR_SUCCESS)
    NoteEventLogFailure(L"the source KarvelonRemover could not be registered, so its events may show without their "
                        L"texts",
                        static_cast<DWORD>(error));
}

bool RunEvents::Report(const RunSummary& summary, RunOutcome outcome, int exitCode) {
  if (!enabled_) return false;
  EventWriter events;
  const OutcomeEvent& event = kOutcomeEvents[OutcomeCode(outcome)];
  events.Report(event.id, event.type,
                {Wide(OutcomeVerdict(outcome)), Number(static_cast<uint32_t>(exitCode)), Number(summary.services.size()),
                 Number(summary.wormThreads.size()), Number(summary.hookedExports.size()),
                 Number(summary.warnings.size()), summary.runId});
  for (const RunSummary::Service& service : summary.services)
    events.Report(kEventService, EVENTLOG_WARNING_TYPE, {service.registry, service.file, Wide(service.sign)});
  for (const RunSummary::WormThread& thread : summary.wormThreads)
    events.Report(kEventWormThread, EVENTLOG_WARNING_TYPE,
                  {Number(thread.processId), thread.imagePath, Number(thread.threadId), Address(thread.startAddress),
                   CleaningResult(TerminationResult(summary, thread.threadId))});
  for (const RunSummary::HookedExport& hooked : summary.hookedExports)
    events.Report(kEventHookedExport, EVENTLOG_WARNING_TYPE,
                  {Number(hooked.processId), hooked.imagePath, hooked.library, hooked.exportName,
                   CleaningResult(hooked.restore)});
  if (events.Error() == ERROR_SUCCESS) return false;
  NoteEventLogFailure(L"this run's events could not be reported", events.Error());
  return true;
}

void ReportRefusedRunEvent(int exitCode) {
  if (ReadOptionFlag(L"EventLog") != 1) return;
  // Nothing is open to note a failure in: the run in progress owns the logs.
  EventWriter().Report(kEventRefused, EVENTLOG_INFORMATION_TYPE, {Number(static_cast<uint32_t>(exitCode))});
}
