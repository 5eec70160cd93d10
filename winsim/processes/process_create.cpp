// CreateProcessW: finding the program, recording the call and running the
// program that a test installed for the file.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

using winsim::Machine;

namespace winsim {
namespace {

const DWORD kModeledCreationFlags = NORMAL_PRIORITY_CLASS;
// What a creator's handles to its new process and thread may do.
const uint32_t kAllProcessAccess = 0x001FFFFF;

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

// The program a command line names by its first token, as Windows reads it
// when there is no application name: quoted, or up to the first blank.
std::wstring FirstToken(const wchar_t* commandLine) {
  const wchar_t* at = commandLine;
  while (*at == L' ' || *at == L'\t') ++at;
  std::wstring token;
  if (*at == L'"') {
    for (++at; *at && *at != L'"'; ++at) token.push_back(*at);
    return token;
  }
  for (; *at && *at != L' ' && *at != L'\t'; ++at) token.push_back(*at);
  return token;
}

std::wstring WithExeExtension(const std::wstring& name) {
  for (size_t k = name.size(); k-- > 0 && !IsSeparator(name[k]);)
    if (name[k] == L'.') return name;
  return name + L".exe";
}

bool StartupFieldsZeroButOurs(const STARTUPINFOW& startup) {
  return !startup.lpReserved && !startup.lpDesktop && !startup.lpTitle && !startup.dwX && !startup.dwY &&
         !startup.dwXSize && !startup.dwYSize && !startup.dwXCountChars && !startup.dwYCountChars &&
         !startup.dwFillAttribute && !startup.cbReserved2 && !startup.lpReserved2 &&
         ((startup.dwFlags & STARTF_USESTDHANDLES) || (!startup.hStdInput && !startup.hStdOutput && !startup.hStdError));
}

// The error Windows gives for a program file that cannot be started, 0 when it can.
uint32_t ProgramFileError(const FileSystem& files, const std::wstring& fullPath) {
  if (files.IsDirectory(fullPath)) return ERROR_ACCESS_DENIED;
  if (files.Exists(fullPath)) return 0;
  size_t cut = fullPath.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut > 2 && !files.IsDirectory(fullPath.substr(0, cut))) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace
}  // namespace winsim

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  Machine& machine = Machine::Current();
  if (!commandLine) winsim::Unmodeled("CreateProcessW without a command line");
  if (processAttributes || threadAttributes) winsim::Unmodeled("CreateProcessW with security attributes");
  if (creationFlags & ~winsim::kModeledCreationFlags) winsim::Unmodeled("CreateProcessW with these creation flags");
  if (!startupInfo || !processInformation) winsim::Unmodeled("CreateProcessW without its start-up records");

  machine.NoteChange(L"CreateProcessW " + std::wstring(commandLine));
  winsim::ProcessStart start;
  start.hasApplicationName = applicationName != nullptr;
  if (applicationName) start.applicationName = applicationName;
  start.commandLine = commandLine;
  start.inheritHandles = inheritHandles;
  start.creationFlags = creationFlags;
  start.environment = environment;
  start.currentDirectory = currentDirectory;
  start.startupSize = startupInfo->cb;
  start.startupFlags = startupInfo->dwFlags;
  start.showWindow = startupInfo->wShowWindow;
  start.otherStartupFieldsZero = winsim::StartupFieldsZeroButOurs(*startupInfo);
  if (startupInfo->dwFlags & STARTF_USESTDHANDLES) {
    start.stdInput = startupInfo->hStdInput;
    start.stdOutput = startupInfo->hStdOutput;
    start.stdError = startupInfo->hStdError;
  }

  std::wstring program = applicationName ? std::wstring(applicationName) : winsim::FirstToken(commandLine);
  if (program.empty()) winsim::Unmodeled("CreateProcessW with no program named");
  bool hasPath = program.find_first_of(L"\\/:") != std::wstring::npos;
  if (!hasPath) winsim::Unmodeled("CreateProcessW searching for a program by its bare name");
  if (!applicationName) program = winsim::WithExeExtension(program);
  start.imagePath = machine.files.FullPath(program);
  start.failedWith = winsim::ProgramFileError(machine.files, start.imagePath);
  if (start.failedWith) {
    machine.processes.starts.push_back(start);
    return winsim::Fail(start.failedWith, FALSE);
  }
  const winsim::Program* installed = machine.processes.ProgramFor(start.imagePath);
  if (!installed) winsim::Unmodeled("starting a program that no test provided");
  winsim::Program behaviour = *installed;

  winsim::Process& process = machine.processes.Add(start.imagePath, start.commandLine);
  process.parentId = machine.processes.selfId;
  process.needsDebugPrivilege = false;
  process.whileWaitedFor = behaviour.whileWaitedFor;
  std::shared_ptr<winsim::Process> record = machine.processes.Find(process.id);
  start.processId = record->id;
  start.threadId = record->MainThread().id;
  machine.processes.starts.push_back(start);

  auto processHandle = std::make_shared<winsim::ProcessHandle>();
  processHandle->processId = record->id;
  processHandle->access = winsim::kAllProcessAccess;
  processHandle->process = record;
  auto threadHandle = std::make_shared<winsim::StartedThreadHandle>();
  threadHandle->threadId = start.threadId;
  threadHandle->process = record;
  processInformation->hProcess = winsim::ToHandle<HANDLE>(machine.handles.Insert(processHandle));
  processInformation->hThread = winsim::ToHandle<HANDLE>(machine.handles.Insert(threadHandle));
  processInformation->dwProcessId = start.processId;
  processInformation->dwThreadId = start.threadId;

  uint32_t exitCode = behaviour.main ? behaviour.main(start.commandLine) : 0;
  if (!behaviour.staysRunning && machine.processes.Find(record->id)) machine.processes.End(record->id, exitCode);
  return TRUE;
}
