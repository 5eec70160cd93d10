#include "driver/build64_start.h"

#include <string>

#include "log/debug_agent.h"
#include "platform/console.h"
#include "platform/owner.h"
#include "platform/process_width.h"
#include "platform/system_library.h"
#include "platform/wow64.h"
#include "threads/start_frame_hand_over.h"

namespace {

const wchar_t kBuild64Name[] = L"KarvelonRemover64.exe";
// What the launcher says when it cannot tell how the 64-bit run ended: the
// scan's outcome is unknown, which is what an incomplete scan reports.
const DWORD kOutcomeUnknown = 3;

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

}  // namespace

bool RunBuild64(Build64Start& start, bool silent) {
  if (platform::kBuild64Bit || !platform::ToolRunsUnderWow64()) return false;
  start.tried = true;
  if (!Build64Path(start.path)) {
    start.error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }

  // The calibration reads which file an address lies in, through psapi.
  platform::LoadSystemImports(IgnoreUnloadedLibrary);
  std::wstring frames = LearnStartFramesToHandOver();
  // An empty value removes one this process inherited: it would not be ours.
  if (!frames.empty()) {
    SetEnvironmentVariableW(kStartFramesVariable, frames.c_str());
  } else if (GetEnvironmentVariableW(kStartFramesVariable, nullptr, 0) != 0) {
    SetEnvironmentVariableW(kStartFramesVariable, nullptr);
  }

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
  DWORD exitCode = kOutcomeUnknown;
  if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &exitCode))
    exitCode = kOutcomeUnknown;
  start.exitCode = exitCode;
  return true;
}

void ReportBuild64NotStarted(const Build64Start& start) {
  if (!start.tried) return;
  // Not a warning of its own: what this run then cannot read, the scans say.
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Print(1, L"KarvelonRemover64.exe was not found beside this program or could not be started, so this 32-bit "
                L"run cannot read 64-bit processes.\n");
  log->Print(0, L"Start of the 64-bit build %s failed [%d]\n", start.path, static_cast<int>(start.error));
}
