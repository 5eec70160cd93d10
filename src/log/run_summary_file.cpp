// ZelvaneLog\Summary.json: the run record as one JSON object in UTF-8
// without a byte-order mark, written whole under a temporary name and then
// renamed, so that a collector never reads half a file.
#include "karvelon_version.h"
#include "platform/process_width.h"
#include "log/hook_evidence_text.h"
#include "log/json_writer.h"
#include "log/run_summary.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/win32.h"

namespace {

const wchar_t kSummaryPath[] = L"ZelvaneLog\\Summary.json";
const wchar_t kTemporaryPath[] = L"ZelvaneLog\\Summary.json.tmp";
// Raised whenever a field changes meaning or goes; docs/summary.schema.json
// describes this version.
const int kSummarySchemaVersion = 1;

std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::wstring(name) : std::wstring();
}

void WriteOptions(JsonWriter& json, const RunSummary& summary) {
  json.Key("options");
  json.BeginObject();
  for (const RunSummary::Option& option : summary.options) {
    json.Key(option.name);
    if (option.kind == RunSummary::Option::kText) json.String(option.text);
    else if (option.kind == RunSummary::Option::kBool) json.Bool(option.number != 0);
    else json.Number(option.number);
  }
  json.EndObject();
}

void WriteStrings(JsonWriter& json, const char* key, const std::vector<std::wstring>& texts) {
  json.Key(key);
  json.BeginArray();
  for (const std::wstring& text : texts) json.String(text);
  json.EndArray();
}

void WriteHookEvidence(JsonWriter& json, const RunSummary::HookEvidence& evidence) {
  json.Key("foundBytes");
  json.String(EntryBytesText(evidence.foundBytes));
  json.Key("fileBytes");
  json.String(EntryBytesText(evidence.fileBytes));
  json.Key("jumpTarget");
  if (!evidence.hasJumpTarget) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("address");
  json.String(JumpTargetText(evidence.jumpTarget));
  json.Key("module");
  if (evidence.targetModule.empty()) json.Null();
  else json.String(evidence.targetModule);
  json.EndObject();
}

void WriteFindings(JsonWriter& json, const RunSummary& summary) {
  json.Key("services");
  json.BeginArray();
  for (const RunSummary::Service& service : summary.services) {
    json.BeginObject();
    json.Key("registry");
    json.String(service.registry);
    json.Key("file");
    json.String(service.file);
    json.Key("sign");
    json.String(service.sign);
    json.EndObject();
  }
  json.EndArray();

  json.Key("wormThreads");
  json.BeginArray();
  for (const RunSummary::WormThread& thread : summary.wormThreads) {
    json.BeginObject();
    json.Key("threadId");
    json.Number(thread.threadId);
    json.Key("processId");
    json.Number(thread.processId);
    json.EndObject();
  }
  json.EndArray();

  json.Key("hookedExports");
  json.BeginArray();
  for (const RunSummary::HookedExport& hooked : summary.hookedExports) {
    json.BeginObject();
    json.Key("processId");
    json.Number(hooked.processId);
    json.Key("imagePath");
    json.String(hooked.imagePath);
    json.Key("export");
    json.String(hooked.exportName);
    WriteHookEvidence(json, hooked.evidence);
    if (hooked.restore >= 0) {
      json.Key("restored");
      json.Bool(hooked.restore == 1);
    }
    json.EndObject();
  }
  json.EndArray();

  json.Key("notChecked");
  json.BeginArray();
  for (const RunSummary::NotChecked& entry : summary.notChecked) {
    json.BeginObject();
    json.Key("processId");
    json.Number(entry.processId);
    json.Key("library");
    if (entry.wholeProcess) json.Null();
    else json.String(entry.library);
    json.Key("reason");
    json.String(entry.reason);
    json.EndObject();
  }
  json.EndArray();
}

void WriteCleaning(JsonWriter& json, const RunSummary& summary) {
  json.Key("cleaning");
  json.BeginObject();
  json.Key("threads");
  json.BeginArray();
  for (const RunSummary::Termination& termination : summary.terminations) {
    json.BeginObject();
    json.Key("threadId");
    json.Number(termination.threadId);
    json.Key("terminated");
    json.Bool(termination.terminated);
    json.EndObject();
  }
  json.EndArray();
  json.Key("engineRuns");
  json.BeginArray();
  for (const RunSummary::EngineRun& run : summary.engineRuns) {
    json.BeginObject();
    json.Key("started");
    json.Bool(run.started);
    WriteStrings(json, "files", run.files);
    json.Key("commandLine");
    json.String(run.commandLine);
    json.Key("exitCode");
    if (run.exitCodeRead) json.Number(run.exitCode);
    else json.Null();
    json.EndObject();
  }
  json.EndArray();
  WriteStrings(json, "filesNotHanded", summary.filesNotHanded);
  json.Key("services");
  json.BeginArray();
  for (const RunSummary::ServiceStart& start : summary.serviceStarts) {
    json.BeginObject();
    json.Key("name");
    json.String(start.name);
    json.Key("displayName");
    json.String(start.displayName);
    json.Key("started");
    json.Bool(start.started);
    if (start.skipped) {
      json.Key("skipped");
      json.String(start.skipped);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// `exitCode` nullptr: the run is under way, its end and outcome unknown.
std::string RenderSummary(const RunSummary& summary, const char* verdict, const int* exitCode) {
  JsonWriter json;
  json.BeginObject();
  json.Key("schemaVersion");
  json.Number(kSummarySchemaVersion);
  json.Key("version");
  json.String(KARVELON_VERSION_WIDE);
  json.Key("build");
  json.String(platform::BuildName());
  json.Key("runId");
  json.String(summary.runId);
  json.Key("computerName");
  json.String(summary.computerName);
  json.Key("startTime");
  json.String(summary.startTime);
  json.Key("endTime");
  if (exitCode) json.String(summary.endTime);
  else json.Null();
  json.Key("windowsVersion");
  json.String(summary.windowsVersion);
  json.Key("settingsFile");
  if (summary.settingsFile.empty()) json.Null();
  else json.String(summary.settingsFile);
  WriteOptions(json, summary);
  WriteStrings(json, "warnings", summary.warnings);
  WriteStrings(json, "notices", summary.notices);
  WriteFindings(json, summary);
  WriteCleaning(json, summary);
  WriteStrings(json, "restoredKeys", summary.restoredKeys);
  json.Key("verdict");
  json.String(verdict);
  json.Key("exitCode");
  if (exitCode) json.Number(*exitCode);
  else json.Null();
  json.EndObject();
  return json.Text();
}

bool WriteWholeFile(const wchar_t* path, const std::string& bytes) {
  platform::UniqueHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

bool ReplaceSummary(const std::string& bytes) {
  bool written = WriteWholeFile(kTemporaryPath, bytes) &&
                 MoveFileExW(kTemporaryPath, kSummaryPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!written) DeleteFileW(kTemporaryPath);
  return written;
}

}  // namespace

std::wstring UtcTimeNow() {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  wchar_t text[32];
  platform::FormatWide(text, 32, L"%04d-%02d-%02dT%02d:%02d:%02dZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                       now.wMinute, now.wSecond);
  return text;
}

void BeginRunSummary() {
  RunSummary& summary = g_RunSummary.get();
  summary.startTime = UtcTimeNow();
  summary.computerName = ComputerName();
  RemoveEarlierSummary();
}

void RemoveEarlierSummary() {
  DeleteFileW(kSummaryPath);
  DeleteFileW(kTemporaryPath);
}

bool WriteRunSummary(const char* verdict, int exitCode) {
  RunSummary& summary = g_RunSummary.get();
  summary.endTime = UtcTimeNow();
  return ReplaceSummary(RenderSummary(summary, verdict, &exitCode));
}

bool WriteRunningSummary() { return ReplaceSummary(RenderSummary(g_RunSummary.get(), "running", nullptr)); }
