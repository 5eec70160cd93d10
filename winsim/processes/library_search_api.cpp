// The system folders and the tool's change of the library search order.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/core/unmodeled.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/libraries.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

// Too small a buffer: the size needed, terminator included, and nothing written.
template <class Unit>
UINT CopyFolder(const wchar_t* folder, Unit* buffer, UINT size) {
  UINT length = static_cast<UINT>(std::wcslen(folder));
  if (!buffer || size <= length) return length + 1;
  for (UINT k = 0; k <= length; ++k) buffer[k] = static_cast<Unit>(folder[k]);
  return length;
}

// Only 64-bit Windows has a WOW64 system folder.
template <class Unit>
UINT CopyWow64Folder(Unit* buffer, UINT size) {
  if (!winsim::kTool64Bit && !winsim::SystemOf(winsim::Machine::Current()).wow64)
    return winsim::Fail(ERROR_CALL_NOT_IMPLEMENTED, UINT(0));
  return CopyFolder(winsim::kWow64Folder, buffer, size);
}

}  // namespace

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyFolder(winsim::kSystemFolder, buffer, size); }

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyFolder(winsim::kWindowsFolder, buffer, size); }

UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size) { return CopyWow64Folder(buffer, size); }

UINT GetSystemWow64DirectoryA(LPSTR buffer, UINT size) { return CopyWow64Folder(buffer, size); }

BOOL SetDllDirectoryW(LPCWSTR pathName) {
  // Only taking the current folder out of the search order is modelled: the
  // simulated libraries all come from the system folder anyway.
  if (!pathName || pathName[0] != 0) winsim::Unmodeled("SetDllDirectoryW with a folder");
  return TRUE;
}
