// Stand-ins for the process functions that the process owner lookup needs,
// used only until the process model defines them (its definitions win over
// these weak ones). They open the tool's own process and nothing else.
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
