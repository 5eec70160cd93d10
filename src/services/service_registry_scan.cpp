#include "services/service_registry_scan.h"

#include <cstring>
#include <memory>
#include <new>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "services/service_entry_check.h"
#include "services/service_key_path.h"

namespace {

const wchar_t kServicesPath[] = L"SYSTEM\\CurrentControlSet\\Services";

// A scan that could not look everywhere says so once, and the run gives no
// clean verdict.
int ReportIncomplete() {
  ReportWarning(L"Warning: some service entries could not be checked, so this scan is incomplete.\n");
  return 0;
}

}  // namespace

int SetSuspiciousFileList(SuspiciousServiceList& list) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Print(0, L"Start SetSuspiciousFileList()\n");

  platform::UniqueKey services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesPath, 0, KEY_READ, services.Receive()) != ERROR_SUCCESS) {
    log->Print(0, L"Open ServiceKey Fail\n");
    return ReportIncomplete();
  }
  DWORD count = 0;
  DWORD longest = 0;
  if (RegQueryInfoKeyW(services.Get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    log->Print(0, L"Query Servicekey Info Fail\n");
    return ReportIncomplete();
  }

  bool incomplete = false;
  if (count != 0) {
    std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[longest + 1]);
    if (!name) return ReportIncomplete();
    log->Print(0, L"Found %d service \n", static_cast<int>(count));

    wchar_t path[kServiceKeyPathUnits] = {};
    platform::CopyCut(path, kServicesPath, kServiceKeyPathUnits - 1);
    platform::AppendCut(path, L"\\", 1);
    size_t prefixLength = platform::TextLength(path);

    // The count read above bounds the walk; names that vanish are skipped.
    for (DWORD index = 0; index < count; ++index) {
      std::memset(name.get(), 0, (longest + 1) * sizeof(wchar_t));
      path[prefixLength] = 0;
      if (RegEnumKeyW(services.Get(), index, name.get(), longest + 1) != ERROR_SUCCESS) continue;
      // Every name the registry can hold fits whole, so no other key is checked in its place.
      platform::AppendCut(path, name.get(), kServiceNameLimit);
      const std::wstring shown = platform::PrintableText(path);
      log->Print(0, L"Check service %s\n", shown.c_str());

      int hiddenRegistry = 0;
      int suspicious = 0;
      const wchar_t* filePath = nullptr;
      if (!CheckServiceKey(hiddenRegistry, suspicious, path, filePath)) {
        wchar_t line[kServiceKeyPathUnits + 32];
        platform::FormatWide(line, sizeof line / sizeof line[0], L"The key %s cannot be checked!\n", shown.c_str());
        platform::WriteConsoleText(line);
        incomplete = true;
        continue;
      }
      if (suspicious == 1) {
        log->Print(0, L"Found suspicious service %s\n", shown.c_str());
        SuspiciousService record{HKEY_LOCAL_MACHINE, path, filePath, hiddenRegistry};
        list.push_back(record);
      }
    }
  }

  services.Reset();
  if (incomplete) ReportIncomplete();
  log->Print(0, L"End SetSuspiciousFileList()\n");
  return incomplete ? 0 : 1;
}
