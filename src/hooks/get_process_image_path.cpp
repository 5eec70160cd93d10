#include <cstring>

#include "hooks/hook_sweep.h"
#include "platform/win32.h"

namespace {

const char kObjectPrefix[] = "\\??\\";

// "\NAME\REST" (NAME ending at `second`) becomes the expansion of
// "%NAME%\REST"; false, with `path` unchanged, when a result does not fit.
bool ExpandFirstComponent(char* path, const char* second) {
  const size_t nameLength = static_cast<size_t>(second - (path + 1));
  const size_t restLength = std::strlen(second);
  if (nameLength + restLength + 2 >= MAX_PATH) return false;
  char reference[MAX_PATH];
  reference[0] = '%';
  std::memcpy(reference + 1, path + 1, nameLength);
  reference[nameLength + 1] = '%';
  std::memcpy(reference + nameLength + 2, second, restLength + 1);

  char expanded[MAX_PATH];
  DWORD length = ExpandEnvironmentStringsA(reference, expanded, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return false;
  std::memcpy(path, expanded, length);
  return true;
}

}  // namespace

DWORD GetProcessImagePath(platform::UniqueHandle process, char* path) {
  DWORD length = GetModuleFileNameExA(process.Get(), nullptr, path, MAX_PATH);
  process.Reset();
  if (length == 0) return 0;
  // Older systems leave a cut name unterminated.
  path[MAX_PATH - 1] = 0;

  char asRead[MAX_PATH];
  std::memcpy(asRead, path, MAX_PATH);
  if (std::strncmp(path, kObjectPrefix, 4) == 0) std::memmove(path, path + 4, std::strlen(path + 4) + 1);
  const char* second = path[0] == '\\' ? std::strchr(path + 1, '\\') : nullptr;
  // A path that cannot be shown rewritten is shown as it was read.
  if (second && !ExpandFirstComponent(path, second)) std::memcpy(path, asRead, MAX_PATH);
  return length;
}
