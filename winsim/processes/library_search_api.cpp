// The system folder and the tool's change of the library search order.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/core/unmodeled.h"
#include "winsim/processes/libraries.h"
#include "winsim/win32.h"

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  UINT length = static_cast<UINT>(std::wcslen(winsim::kSystemFolder));
  // Too small a buffer: the size needed, terminator included, and nothing written.
  if (!buffer || size <= length) return length + 1;
  std::wcscpy(buffer, winsim::kSystemFolder);
  return length;
}

BOOL SetDllDirectoryW(LPCWSTR pathName) {
  // Only taking the current folder out of the search order is modelled: the
  // simulated libraries all come from the system folder anyway.
  if (!pathName || pathName[0] != 0) winsim::Unmodeled("SetDllDirectoryW with a folder");
  return TRUE;
}
