#include "services/service_host_search.h"

#include <vector>

#include "platform/file_redirection.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "platform/win32.h"
#include "services/query_reg_string.h"
#include "services/service_host_expansion.h"
#include "trust/service_dll_path.h"

namespace {

// Where the system keeps the Path every service starts with.
const wchar_t kSystemEnvironmentPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool IsDriveLetter(wchar_t unit) { return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z'); }

bool IsFullPath(const std::wstring& path) {
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return true;
  return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

std::wstring Folder(UINT(WINAPI* query)(LPWSTR, UINT)) {
  wchar_t folder[MAX_PATH] = {};
  UINT length = query(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length);
}

std::wstring Joined(std::wstring folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder + name;
}

// The full folders of the system's Path, expanded as the host expands them.
// A relative entry would name a folder below the host's current folder, the
// system folder, which comes first anyway.
void AppendSystemPathFolders(std::vector<std::wstring>& folders) {
  platform::UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSystemEnvironmentPath, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
    return;
  std::wstring value, expanded;
  if (QueryRegString(key.Get(), L"Path", kLongestLoadedPath, value) != RegStringRead::kRead) return;
  if (!ExpandAsServiceHost(value, expanded)) return;
  size_t at = 0;
  while (at <= expanded.size()) {
    size_t end = expanded.find(L';', at);
    if (end == std::wstring::npos) end = expanded.size();
    std::wstring folder = expanded.substr(at, end - at);
    if (IsFullPath(folder)) folders.push_back(folder);
    at = end + 1;
  }
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = platform::GetFileAttributesUnredirected(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool FindAsServiceHost(const std::wstring& path, std::wstring& found) {
  if (IsFullPath(path)) {
    found = path;
    return true;
  }
  const std::wstring systemFolder = Folder(GetSystemDirectoryW);
  // Without the host's folder there is no place to look but the wrong one.
  found.clear();
  if (systemFolder.size() < 3) return false;
  // "\dir\x.dll" lies on the host's drive, "C:x.dll" in that drive's
  // current folder: the system folder on the system drive, else its root.
  if (!path.empty() && path[0] == L'\\') {
    found = systemFolder.substr(0, 2) + path;
    return true;
  }
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    const bool hostDrive = platform::AsciiLower(systemFolder[0]) == platform::AsciiLower(path[0]);
    found = Joined(hostDrive ? systemFolder : path.substr(0, 2), path.substr(2));
    return true;
  }

  std::vector<std::wstring> folders = {systemFolder, Folder(GetWindowsDirectoryW)};
  AppendSystemPathFolders(folders);
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = Joined(folder, path);
    if (!IsFile(candidate)) continue;
    found = candidate;
    return true;
  }
  found = Joined(systemFolder, path);
  return false;
}
