// Opening processes, their exit codes and ending them.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

using winsim::Machine;

namespace {

// What a process of another user grants an administrator whose debug
// privilege is not enabled.
const DWORD kGrantedWithoutDebug = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// PROCESS_ALL_ACCESS as systems before Vista know it; a right beyond it is
// one they refuse.
const DWORD kOlderAllAccess = 0x001F0FFF;

}  // namespace

DWORD GetCurrentProcessId() { return Machine::Current().processes.selfId; }

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  Machine& machine = Machine::Current();
  machine.processes.opens.push_back({winsim::ObjectOpen::kProcess, processId, desiredAccess});
  // Id 0, the idle process, is never opened.
  auto process = processId ? machine.processes.Find(processId) : nullptr;
  if (!process) return winsim::Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  if (process->onOpen) process->onOpen(*process, desiredAccess);
  if (winsim::kTool64Bit && process->native64Bit)
    winsim::Unmodeled("native64Bit on the 64-bit tool's machine: add the process as ProcessKind::k64Bit");
  if (winsim::BeforeVista(machine) && (desiredAccess & ~kOlderAllAccess))
    return winsim::Fail(ERROR_ACCESS_DENIED, static_cast<HANDLE>(nullptr));
  if (winsim::RefusedWithoutDebugPrivilege(*process, desiredAccess, kGrantedWithoutDebug) ||
      (desiredAccess & process->deniedAccess))
    return winsim::Fail(ERROR_ACCESS_DENIED, static_cast<HANDLE>(nullptr));
  auto handle = std::make_shared<winsim::ProcessHandle>();
  handle->processId = processId;
  handle->access = desiredAccess;
  handle->process = process;
  return winsim::ToHandle<HANDLE>(machine.handles.Insert(handle));
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto target = winsim::ProcessOfHandle(process);
  if (!target) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!exitCode) winsim::Unmodeled("GetExitCodeProcess without a place for the code");
  *exitCode = target->ExitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  Machine& machine = Machine::Current();
  if (process == GetCurrentProcess()) winsim::Unmodeled("TerminateProcess on the tool itself");
  auto handle = machine.handles.Get<winsim::ProcessHandle>(winsim::HandleValue(process));
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(handle->access & PROCESS_TERMINATE)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (handle->process->id == machine.processes.selfId) winsim::Unmodeled("TerminateProcess on the tool itself");
  // Ending an ended process fails as Windows does, with access denied.
  if (!handle->process->Running()) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (machine.processes.Find(handle->process->id)) machine.processes.End(handle->process->id, exitCode);
  else handle->process->End(exitCode);
  return TRUE;
}
