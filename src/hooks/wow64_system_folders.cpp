#include <cstring>

#include "hooks/process_modules.h"
#include "platform/named_function.h"
#include "platform/text.h"

namespace {

typedef UINT(WINAPI* GetSystemWow64DirectoryWFn)(LPWSTR buffer, UINT size);

// A folder as ANSI text, or "" when it cannot be had whole.
void ToAnsi(const wchar_t* folder, UINT length, char (&ansi)[MAX_PATH]) {
  ansi[0] = 0;
  if (length == 0 || length >= MAX_PATH) return;
  if (!WideCharToMultiByte(CP_ACP, 0, folder, -1, ansi, MAX_PATH, nullptr, nullptr)) ansi[0] = 0;
}

}  // namespace

Wow64SystemFolders::Wow64SystemFolders() {
  wchar_t folder[MAX_PATH];
  ToAnsi(folder, GetSystemDirectoryW(folder, MAX_PATH), system_);
  // Only 64-bit Windows has a WOW64 folder (XP x64 and later).
  auto wow64Directory =
      platform::FunctionFrom<GetSystemWow64DirectoryWFn>(platform::FindKernel32Function("GetSystemWow64DirectoryW"));
  ToAnsi(folder, wow64Directory ? wow64Directory(folder, MAX_PATH) : 0, wow64_);
}

void Wow64SystemFolders::FileOf(const char* path, char (&file)[MAX_PATH]) const {
  const size_t pathLength = std::strlen(path), length = std::strlen(system_);
  std::memcpy(file, path, pathLength + 1);
  if (length == 0 || !wow64_[0] || pathLength <= length || path[length] != '\\') return;
  char folder[MAX_PATH];
  std::memcpy(folder, path, length);
  folder[length] = 0;
  if (!platform::AsciiEqualNoCase(folder, system_)) return;
  const size_t wow64Length = std::strlen(wow64_);
  if (wow64Length + pathLength - length >= MAX_PATH) return;
  std::memcpy(file, wow64_, wow64Length);
  std::memcpy(file + wow64Length, path + length, pathLength - length + 1);
}
