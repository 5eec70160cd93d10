// GetLongPathNameW: every component that is a short (8.3) name the file
// system keeps becomes its long name; an existing path without such names is
// its own long form.
#include <algorithm>
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  if (!shortPath) return winsim::Fail(ERROR_INVALID_PARAMETER, DWORD(0));
  std::wstring path = shortPath;
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') winsim::Unmodeled("GetLongPathNameW on a relative path");
  const winsim::FileSystem& files = winsim::Machine::Current().files;
  const std::wstring reached = winsim::PathForToolCall("GetLongPathNameW", path);
  if (!files.Exists(reached) && !files.IsDirectory(reached)) {
    const std::wstring longForm = files.LongPath(reached);
    if (longForm.empty()) return winsim::Fail(ERROR_FILE_NOT_FOUND, DWORD(0));
    path = longForm;
  }
  DWORD length = static_cast<DWORD>(path.size());
  // Too small a buffer is left alone and the size it needs is returned.
  if (!longPath || bufferLength <= length) return length + 1;
  std::copy(path.begin(), path.end(), longPath);  // the same buffer as shortPath is fine: nothing moves
  longPath[length] = 0;
  return length;
}
