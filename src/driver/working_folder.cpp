#include "driver/working_folder.h"

#include <vector>

#include "platform/win32.h"

std::wstring InWorkingFolder(const wchar_t* relative) {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return relative;
  std::vector<wchar_t> folder(needed + 1, 0);
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return relative;
  std::wstring path(folder.data(), length);
  // A drive's root ends in a backslash already ("C:\").
  if (path.back() != L'\\') path += L'\\';
  return path + relative;
}
