#include "driver/engine_hand_off.h"

#include <string>
#include <vector>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const size_t kCommandLineCapacity = 2048;
const wchar_t kEngineHead[] = L".\\TestRVX -assign=KARVELON. -GC";
const wchar_t kFileArgument[] = L" -GCNAME=KARVELON. -GCPATH=\"%s\"";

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
// when it started. `exitCodeRead` tells whether `exitCode` holds its code.
bool StartAndWaitForEngine(wchar_t* commandLine, int silent, bool& exitCodeRead, uint32_t& exitCode) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (silent) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION started = {};
  CDebugAgent::GetInstance()->Commit();
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &started))
    return false;
  platform::UniqueHandle process(started.hProcess);
  platform::UniqueHandle thread(started.hThread);

  platform::WriteConsoleText(L"\nWait RVX finish clean...\n");
  // The wait has no limit: an administrator who closes the window now must
  // find everything reported so far in the logs.
  CDebugAgent::GetInstance()->Flush();
  DWORD code = 0;
  exitCodeRead = WaitForSingleObject(process.Get(), INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &code);
  exitCode = code;
  process.Reset();
  thread.Reset();
  return true;
}

// One engine run, recorded with the files its command line names. The
// command line reaches Debug.log before the engine starts, so that a run cut
// short still tells what it started.
void RunCleanupEngine(wchar_t* commandLine, int silent, std::vector<std::wstring>& files) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  const std::wstring handed(commandLine);
  log->Print(0, L"Cleanup engine command line: %s\n", platform::PrintableText(handed.c_str()).c_str());
  bool exitCodeRead = false;
  uint32_t exitCode = 0;
  const bool started = StartAndWaitForEngine(commandLine, silent, exitCodeRead, exitCode);
  RecordEngineRun(files, handed.c_str(), started, exitCodeRead ? &exitCode : nullptr);
  if (exitCodeRead) log->Print(0, L"Cleanup engine exit code: %u\n", exitCode);
  else if (started) log->Print(0, L"Cleanup engine exit code: unknown\n");
  files.clear();
}

}  // namespace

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
