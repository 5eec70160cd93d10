#include "services/service_registry_scan.h"

#include <cstring>
#include <memory>
#include <new>

#include "log/debug_agent.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "services/service_entry_check.h"

namespace {

const wchar_t kServicesPath[] = L"SYSTEM\\CurrentControlSet\\Services";
// 258 units minus the 33 of the prefix: the full path stays within 259.
const size_t kNameLimit = 225;

}  // namespace

int SetSuspiciousFileList(SuspiciousServiceList& list) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Print(0, L"Start SetSuspiciousFileList()\n");

  platform::UniqueKey services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesPath, 0, KEY_READ, services.Receive()) != ERROR_SUCCESS) {
    log->Print(0, L"Open ServiceKey Fail\n");
    return 0;
  }
  DWORD count = 0;
  DWORD longest = 0;
  if (RegQueryInfoKeyW(services.Get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    log->Print(0, L"Query Servicekey Info Fail\n");
    return 0;
  }

  if (count != 0) {
    std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[longest + 1]);
    if (!name) return 0;
    log->Print(0, L"Found %d service \n", static_cast<int>(count));

    wchar_t path[260] = {};
    platform::CopyCut(path, kServicesPath, 259);
    platform::AppendCut(path, L"\\", 1);
    size_t prefixLength = platform::TextLength(path);

    // The count read above bounds the walk; names that vanish are skipped.
    for (DWORD index = 0; index < count; ++index) {
      std::memset(name.get(), 0, (longest + 1) * sizeof(wchar_t));
      path[prefixLength] = 0;
      if (RegEnumKeyW(services.Get(), index, name.get(), longest + 1) != ERROR_SUCCESS) continue;
      platform::AppendCut(path, name.get(), kNameLimit);
      log->Print(0, L"Check service %s\n", path);

      int hiddenRegistry = 0;
      int suspicious = 0;
      const wchar_t* filePath = nullptr;
      if (!CheckServiceKey(hiddenRegistry, suspicious, path, filePath)) {
        wchar_t line[300];
        platform::FormatWide(line, 300, L"The key %s cannot be checked!\n", path);
        platform::WriteConsoleText(line);
        continue;
      }
      if (suspicious == 1) {
        log->Print(0, L"Found suspicious service %s\n", path);
        SuspiciousService record{HKEY_LOCAL_MACHINE, path, filePath, hiddenRegistry};
        list.push_back(record);
      }
    }
  }

  services.Reset();
  log->Print(0, L"End SetSuspiciousFileList()\n");
  return 1;
}
