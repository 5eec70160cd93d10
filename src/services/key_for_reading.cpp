#include "services/key_for_reading.h"

#include <new>

#include "log/debug_agent.h"
#include "platform/text.h"

KeyOpening OpenKeyForReading(const wchar_t* path, platform::UniqueKey& key, std::unique_ptr<CRegKeyAccess>& access,
                             int& hiddenRegistry) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  const std::wstring shown = platform::PrintableText(path);
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Receive());
  if (opened == ERROR_SUCCESS) {
    // A handle that cannot even be queried counts as a denied open.
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) == ERROR_ACCESS_DENIED) {
      key.Reset();
      opened = ERROR_ACCESS_DENIED;
    } else {
      log->Print(0, L"Open Key success for %s\n", shown.c_str());
      return KeyOpening::kOpen;
    }
  }
  if (opened == ERROR_FILE_NOT_FOUND) {
    log->Print(0, L"Key not found for %s\n", shown.c_str());
    return KeyOpening::kAbsent;
  }
  if (opened != ERROR_ACCESS_DENIED) {
    log->Print(0, L"Open key error for %s, Code : %d\n", shown.c_str(), static_cast<int>(opened));
    return KeyOpening::kError;
  }

  log->Print(0, L"need change acl for %s\n", shown.c_str());
  access.reset(new (std::nothrow) CRegKeyAccess(path));
  if (access) access->Recover();
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS) {
    hiddenRegistry = 1;
    return KeyOpening::kOpen;
  }
  log->Print(0, L"Change acl for %s fail\n", shown.c_str());
  access.reset();
  return KeyOpening::kFailed;
}
