// GetCommandLineW and GetModuleFileNameW of the tool's own process.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

LPWSTR GetCommandLineW() {
  // Windows hands out its own copy, which lives as long as the process.
  return &winsim::Machine::Current().processes.Self().commandLine[0];
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module) winsim::Unmodeled("GetModuleFileNameW of a module other than the main one");
  if (!fileName || size == 0) winsim::Unmodeled("GetModuleFileNameW without room");
  const std::wstring& path = winsim::Machine::Current().processes.Self().imagePath;
  // Vista and later: a path that does not fit is cut, terminated, and the
  // call returns the room with ERROR_INSUFFICIENT_BUFFER.
  if (path.size() >= size) {
    for (DWORD k = 0; k + 1 < size; ++k) fileName[k] = path[k];
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  for (size_t k = 0; k < path.size(); ++k) fileName[k] = path[k];
  fileName[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}
