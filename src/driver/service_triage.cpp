#include "driver/service_triage.h"

#include <string>
#include <vector>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/console.h"
#include "platform/file_redirection.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const wchar_t* const kCaseLines[] = {
    nullptr,
    L"KARVELON service found (Hidden registry):\n",
    L"KARVELON service found (Hidden File):\n",
    L"KARVELON service found (Read file failed):\n",
};
enum TriageCase { kNotReported = 0, kHiddenRegistry = 1, kHiddenFile = 2, kReadFileFailed = 3 };
const char* const kSummarySigns[] = {nullptr, "hiddenRegistry", "hiddenFile", "readFileFailed"};

const size_t kCommandLineCapacity = 2048;
const wchar_t kEngineHead[] = L".\\TestRVX -assign=KARVELON. -GC";
const wchar_t kFileArgument[] = L" -GCNAME=KARVELON. -GCPATH=\"%s\"";

// The file is looked at as the 64-bit system sees it: the one its service
// host loads, whatever file the path names to this 32-bit tool.
TriageCase TriageCaseOf(const SuspiciousService& record) {
  if (record.hiddenRegistry == 1) return kHiddenRegistry;

  const DWORD hiddenReadOnly = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
  DWORD attributes = platform::GetFileAttributesUnredirected(record.filePath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & hiddenReadOnly) == hiddenReadOnly) return kHiddenFile;

  platform::UniqueHandle file = platform::OpenFileUnredirected(
      record.filePath.c_str(), FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (file) return kNotReported;
  return GetLastError() == ERROR_SHARING_VIOLATION ? kReadFileFailed : kNotReported;
}

// A path from the registry (which the worm writes) with a quote or a control
// character would end its quoted argument early and add arguments of its own.
bool CanBeQuoted(const std::wstring& path) {
  for (wchar_t unit : path)
    if (unit == L'"' || static_cast<unsigned>(unit) < 0x20u) return false;
  return true;
}

size_t StartCommandLine(wchar_t* commandLine) {
  for (size_t k = 0; k < kCommandLineCapacity; ++k) commandLine[k] = 0;
  return platform::CopyCut(commandLine, kEngineHead, kCommandLineCapacity - 1);
}

// Appends one file argument at the end of the line; false, with the line
// unchanged, when it does not fit.
bool AppendFileArgument(wchar_t* commandLine, size_t& length, const wchar_t* path) {
  size_t room = kCommandLineCapacity - length;
  size_t needed = platform::FormatWide(commandLine + length, room, kFileArgument, path);
  if (needed < room) {
    length += needed;
    return true;
  }
  for (size_t k = length; k < kCommandLineCapacity; ++k) commandLine[k] = 0;
  return false;
}

// Starts the engine with one command line and waits for it to end; true
// when it started.
bool StartAndWaitForEngine(wchar_t* commandLine, int silent) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (silent) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &started))
    return false;
  platform::UniqueHandle process(started.hProcess);
  platform::UniqueHandle thread(started.hThread);

  platform::WriteConsoleText(L"\nWait RVX finish clean...\n");
  // The wait has no limit: an administrator who closes the window now must
  // find everything reported so far in the logs.
  CDebugAgent::GetInstance()->Flush();
  WaitForSingleObject(process.Get(), INFINITE);
  process.Reset();
  thread.Reset();
  return true;
}

// One engine run, recorded with the files its command line names.
void RunCleanupEngine(wchar_t* commandLine, int silent, std::vector<std::wstring>& files) {
  RecordEngineRun(files, StartAndWaitForEngine(commandLine, silent));
  files.clear();
}

}  // namespace

void TriageSuspiciousServices(const SuspiciousServiceList& suspiciousList, SuspiciousServiceList& cleanList) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  for (const SuspiciousService& record : suspiciousList) {
    TriageCase found = TriageCaseOf(record);
    if (found == kNotReported) continue;
    cleanList.push_back(record);
    RecordService(record.keyPath, record.filePath, kSummarySigns[found]);
    log->Print(1, kCaseLines[found]);
    log->Print(1, L"\tRegistry: [%s]\n", platform::PrintableText(record.keyPath.c_str()).c_str());
    log->Print(1, L"\tFile: [%s]\n\n", platform::PrintableText(record.filePath.c_str()).c_str());
  }
}

void HandOffToCleanupEngine(const SuspiciousServiceList& cleanList, int silent) {
  wchar_t commandLine[kCommandLineCapacity];
  size_t length = StartCommandLine(commandLine);
  std::vector<std::wstring> filesInLine;
  int runs = 0;

  for (const SuspiciousService& record : cleanList) {
    const wchar_t* path = record.filePath.c_str();
    bool quotable = CanBeQuoted(record.filePath);
    bool added = quotable && AppendFileArgument(commandLine, length, path);
    if (!added && quotable && !filesInLine.empty()) {
      // More files than one command line holds: the engine takes those so
      // far, and a fresh line goes on with this one.
      RunCleanupEngine(commandLine, silent, filesInLine);
      ++runs;
      length = StartCommandLine(commandLine);
      added = AppendFileArgument(commandLine, length, path);
    }
    if (added) {
      filesInLine.push_back(record.filePath);
    } else {
      CDebugAgent::GetInstance()->Print(0, L"Path not handed to the cleanup engine: [%s]\n",
                                        platform::PrintableText(path).c_str());
      RecordFileNotHanded(path);
    }
  }
  // The engine runs at least once, also when no path could be handed to it.
  if (!filesInLine.empty() || runs == 0) RunCleanupEngine(commandLine, silent, filesInLine);
}
