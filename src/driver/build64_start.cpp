#include "driver/build64_start.h"

#include <string>

#include "driver/build64_record.h"
#include "driver/build64_release.h"
#include "driver/exit_code.h"
#include "driver/run_id.h"
#include "log/debug_agent.h"
#include "log/report_log_append.h"
#include "log/run_summary.h"
#include "platform/console.h"
#include "platform/owner.h"
#include "platform/process_width.h"
#include "platform/system_library.h"
#include "platform/wow64.h"
#include "threads/start_frame_hand_over.h"

namespace {

const wchar_t kBuild64Name[] = L"KarvelonRemover64.exe";

void IgnoreUnloadedLibrary(const wchar_t*, DWORD) {}

// The 64-bit build's full path in the folder of this .exe; false when it
// does not fit.
bool Build64Path(wchar_t (&path)[MAX_PATH]) {
  wchar_t own[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  size_t folder = length;
  while (folder > 0 && own[folder - 1] != L'\\') --folder;
  const size_t nameLength = sizeof kBuild64Name / sizeof kBuild64Name[0];  // with its terminator
  if (folder == 0 || folder + nameLength > MAX_PATH) return false;
  for (size_t k = 0; k < folder; ++k) path[k] = own[k];
  for (size_t k = 0; k < nameLength; ++k) path[folder + k] = kBuild64Name[k];
  return true;
}

// The arguments of this process's command line: everything after the
// program's name, read as Windows' C runtime reads that first token.
const wchar_t* Arguments(const wchar_t* commandLine) {
  const wchar_t* at = commandLine;
  if (*at == L'"') {
    ++at;
    while (*at && *at != L'"') ++at;
    if (*at) ++at;
  } else {
    while (*at && *at != L' ' && *at != L'\t') ++at;
  }
  return at;
}

// The 64-bit build's file, open for reading; while it is open nobody can
// write to it, replace it or delete it, so the file started is the one checked.
platform::UniqueHandle HoldBuild64File(const wchar_t* path) {
  return platform::UniqueHandle(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The launcher's own line when the 64-bit build's outcome cannot be taken:
// it holds no logs of its own, so the line goes to the console and after
// the last line of the 64-bit build's Report.log. Debug.log is enciphered as
// one stream from that run's start and cannot be added to.
void ReportOutcomeUnknown(const std::wstring& why) {
  std::wstring line = L"Warning: KarvelonRemover64.exe left no record of this run (" + why +
                      L"), so its outcome is unknown and this scan is incomplete.\n";
  platform::WriteConsoleText(line.c_str());
  AppendToReportLog(line.c_str());
}

}  // namespace

bool RunBuild64(Build64Start& start, bool silent) {
  bool launched = HandedRunId(start.runId);
  if (start.runId.empty()) start.runId = MakeRunId();
  if (platform::kBuild64Bit || !platform::ToolRunsUnderWow64()) return false;
  // Started by a launcher (a copy of this program under the 64-bit build's
  // name, say): it runs the scan itself rather than start a chain of copies.
  start.launched = launched;
  if (launched) return false;
  start.tried = true;
  if (!Build64Path(start.path)) {
    start.error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  platform::UniqueHandle held = HoldBuild64File(start.path);
  if (!held) {
    start.error = GetLastError();
    return false;
  }

  // The signature check and the calibration (which reads which file an
  // address lies in) call libraries beyond the KnownDLLs.
  platform::LoadSystemImports(IgnoreUnloadedLibrary);
  start.notOfThisRelease = WhyNotOfThisRelease(held.Get(), start.path);
  if (!start.notOfThisRelease.empty()) return false;
  std::wstring frames = LearnStartFramesToHandOver();
  // An empty value removes one this process inherited: it would not be ours.
  if (!frames.empty()) {
    SetEnvironmentVariableW(kStartFramesVariable, frames.c_str());
  } else if (GetEnvironmentVariableW(kStartFramesVariable, nullptr, 0) != 0) {
    SetEnvironmentVariableW(kStartFramesVariable, nullptr);
  }

  SetEnvironmentVariableW(kLauncherRunIdVariable, start.runId.c_str());
  // Whatever the 64-bit build leaves is then of this run, or there is none.
  RemoveEarlierSummary();

  std::wstring commandLine = L"\"";
  commandLine += start.path;
  commandLine += L"\"";
  commandLine += Arguments(GetCommandLineW());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  // No current directory given: the child works in this one's working folder.
  if (!CreateProcessW(start.path, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
    start.error = GetLastError();
    return false;
  }
  platform::UniqueHandle process(started.hProcess);
  platform::UniqueHandle thread(started.hThread);
  if (silent) platform::DetachFromConsole();
  DWORD exitCode = 0;
  std::wstring why = L"its end could not be awaited";
  if (WaitForSingleObject(process.Get(), INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &exitCode))
    why = WhyNotThisRunsRecord(start.runId, exitCode);
  if (why.empty()) {
    start.exitCode = exitCode;
    return true;
  }
  ReportOutcomeUnknown(why);
  start.exitCode = static_cast<DWORD>(UnknownOutcomeExitCode());
  return true;
}

void ReportBuild64NotStarted(const Build64Start& start) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  if (start.launched)
    log->Print(0, L"Started by a launcher, run %s: this program starts no other build.\n", start.runId.c_str());
  if (!start.tried) return;
  if (!start.notOfThisRelease.empty()) {
    // A program planted under the 64-bit build's name: a warning, since the
    // system's 64-bit side then went unread for a reason of the attacker's.
    std::wstring warning = L"Warning: KarvelonRemover64.exe beside this program is not of this release (" +
                           start.notOfThisRelease + L"), so it was not started and 64-bit processes cannot be read.\n";
    ReportWarning(warning.c_str());
    log->Print(0, L"The 64-bit build %s was not started: %s\n", start.path, start.notOfThisRelease.c_str());
    return;
  }
  // Not a warning of its own: what this run then cannot read, the scans say.
  log->Print(1, L"KarvelonRemover64.exe was not found beside this program or could not be started, so this 32-bit "
                L"run cannot read 64-bit processes.\n");
  log->Print(0, L"Start of the 64-bit build %s failed [%d]\n", start.path, static_cast<int>(start.error));
}
