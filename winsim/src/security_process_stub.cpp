// Stand-ins for functions of other parts of winsim that the service scan
// needs, used only until those parts define them (their definitions win over
// these weak ones). They cover the tool's own process and plain text only.
#include "winsim/machine.h"
#include "winsim/win32.h"

__attribute__((weak)) DWORD GetCurrentProcessId() { return winsim::Machine::Current().processes.selfId; }

__attribute__((weak)) HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
  winsim::Machine& machine = winsim::Machine::Current();
  if (processId != machine.processes.selfId) winsim::Unmodeled("OpenProcess of another process");
  auto process = std::make_shared<winsim::ProcessHandle>();
  process->processId = processId;
  process->access = desiredAccess;
  return winsim::ToHandle(machine.handles.Insert(process));
}

__attribute__((weak)) DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  DWORD length = 0;
  while (source[length]) {
    if (source[length] == L'%') winsim::Unmodeled("environment references before the environment model");
    ++length;
  }
  if (length + 1 > size) {
    for (DWORD k = 0; size && k + 1 < size; ++k) destination[k] = source[k];
    if (size) destination[size - 1] = 0;
    return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, length + 1);
  }
  for (DWORD k = 0; k <= length; ++k) destination[k] = source[k];
  return length + 1;
}
