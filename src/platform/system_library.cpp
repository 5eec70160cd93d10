#include "platform/system_library.h"

#include "platform/named_function.h"
#include "platform/text.h"

namespace platform {

namespace {

const size_t kPathUnits = 260;

}  // namespace

void RestrictLibrarySearch() {
  SetDllDirectoryW(L"");
  // Windows 7 with its loader update and later only; looked up by name.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD flags);
  auto setDefault = FunctionFrom<SetDefaultDllDirectoriesFunction>(FindKernel32Function("SetDefaultDllDirectories"));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const wchar_t* name, wchar_t* path) {
  path[0] = 0;
  UINT length = GetSystemDirectoryW(path, kPathUnits);
  // A system folder that does not fit leaves no path to trust.
  if (length == 0 || length + 1 + TextLength(name) >= kPathUnits) {
    path[0] = 0;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  AppendCut(path, L"\\", kPathUnits - 1);
  AppendCut(path, name, kPathUnits - 1);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace platform
