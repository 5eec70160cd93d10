#include "log/run_summary.h"

#include "log/debug_agent.h"
#include "platform/win32.h"

platform::ProcessWide<RunSummary> g_RunSummary;

namespace {

RunSummary& Summary() { return g_RunSummary.get(); }

// The summary holds lines without the line feeds that end them in the logs.
std::wstring WithoutFinalLineFeeds(const wchar_t* text) {
  std::wstring line(text);
  while (!line.empty() && line.back() == L'\n') line.pop_back();
  return line;
}

}  // namespace

void ReportWarning(const wchar_t* text) {
  CDebugAgent::GetInstance()->Print(1, L"%s", text);
  Summary().warnings.push_back(WithoutFinalLineFeeds(text));
}

void ReportOutputLost(const wchar_t* text) {
  ReportWarning(text);
  ++Summary().outputWarnings;
}

void ReportNotice(const wchar_t* text) {
  CDebugAgent::GetInstance()->Print(1, L"%s", text);
  Summary().notices.push_back(WithoutFinalLineFeeds(text));
}

void RecordOption(const char* name, int number) {
  Summary().options.push_back({name, RunSummary::Option::kNumber, number, L""});
}

void RecordOption(const char* name, const wchar_t* text) {
  Summary().options.push_back({name, RunSummary::Option::kText, 0, text});
}

void RecordSwitch(const char* name, bool on) {
  Summary().options.push_back({name, RunSummary::Option::kBool, on ? 1 : 0, L""});
}

void RecordWindowsVersion(const wchar_t* text) { Summary().windowsVersion = WithoutFinalLineFeeds(text); }

void RecordRunId(const std::wstring& runId) { Summary().runId = runId; }

void RecordService(const std::wstring& registry, const std::wstring& file, const char* sign) {
  Summary().services.push_back({registry, file, sign});
}

void RecordWormThread(uint32_t threadId, uint32_t processId, const wchar_t* imagePath, uint64_t startAddress) {
  Summary().wormThreads.push_back({threadId, processId, imagePath, startAddress});
}

void RecordHookedExport(uint32_t processId, const wchar_t* imagePath, const wchar_t* library, const wchar_t* exportName,
                        int restore, const RunSummary::HookEvidence& evidence) {
  Summary().hookedExports.push_back({processId, imagePath, library, exportName, restore, evidence});
}

void RecordNotChecked(uint32_t processId, const wchar_t* library, const char* reason) {
  Summary().notChecked.push_back({processId, library == nullptr, library ? library : L"", reason});
}

void RecordTermination(uint32_t threadId, bool terminated) { Summary().terminations.push_back({threadId, terminated}); }

void RecordEngineRun(const std::vector<std::wstring>& files, const wchar_t* commandLine, bool started,
                     const uint32_t* exitCode) {
  const uint32_t startError = started ? 0u : static_cast<uint32_t>(GetLastError());
  Summary().engineRuns.push_back({files, commandLine, started, startError, exitCode != nullptr, exitCode ? *exitCode : 0u});
}

void RecordSettingsFile(const std::wstring& fullPath) { Summary().settingsFile = fullPath; }

void RecordFileNotHanded(const wchar_t* path) { Summary().filesNotHanded.push_back(path); }

void RecordServiceStart(const wchar_t* name, const wchar_t* displayName, bool started) {
  Summary().serviceStarts.push_back({name, displayName ? displayName : L"", started, nullptr});
}

void RecordServiceNotStarted(const wchar_t* name, const wchar_t* displayName, const char* reason) {
  Summary().serviceStarts.push_back({name, displayName ? displayName : L"", false, reason});
}

void RecordRestoredKey(const std::wstring& fullPath) { Summary().restoredKeys.push_back(fullPath); }
