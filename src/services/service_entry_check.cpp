#include "services/service_entry_check.h"

#include <cstring>
#include <string>

#include "log/debug_agent.h"
#include "platform/format.h"
#include "platform/text.h"
#include "services/key_for_reading.h"
#include "services/query_reg_string.h"
#include "services/service_host_expansion.h"
#include "services/service_host_search.h"
#include "services/service_key_path.h"
#include "trust/check_file_trust.h"
#include "trust/service_dll_path.h"

namespace {

bool NamesNetsvcsHost(const std::wstring& foldedImagePath) {
  // Each part on its own; their order and distance do not matter.
  return foldedImagePath.find(L"svchost.exe") != std::wstring::npos &&
         foldedImagePath.find(L"-k") != std::wstring::npos &&
         foldedImagePath.find(L"netsvcs") != std::wstring::npos;
}

// A value that cannot be taken as the host takes it leaves the entry
// unchecked: 0, so the scan says it is incomplete.
int ValueNotCheckable(CDebugAgent* log, RegStringRead read, const wchar_t* valueName, const wchar_t* keyPath) {
  const wchar_t* format = read == RegStringRead::kTooLong ? L"Value %s of %s is longer than any path the system loads\n"
                                                          : L"Value %s of %s cannot be read whole\n";
  log->Print(0, format, valueName, platform::PrintableText(keyPath).c_str());
  return 0;
}

}  // namespace

int CheckServiceKey(int& hiddenRegistry, int& suspicious, const wchar_t* keyPath, const wchar_t*& filePath) {
  hiddenRegistry = 0;
  suspicious = 0;
  wchar_t parametersPath[kServiceKeyPathUnits] = {};
  CDebugAgent* log = CDebugAgent::GetInstance();

  // Declared in this order so that on every path the Parameters key closes
  // first, then its record goes, then the service key, then its record.
  std::unique_ptr<CRegKeyAccess> serviceAccess;
  platform::UniqueKey serviceKey;
  std::unique_ptr<CRegKeyAccess> parametersAccess;
  platform::UniqueKey parametersKey;

  switch (OpenKeyForReading(keyPath, serviceKey, serviceAccess, hiddenRegistry)) {
    case KeyOpening::kOpen: break;
    case KeyOpening::kAbsent: return 1;
    default: return 0;
  }

  std::wstring imagePath;
  RegStringRead read = QueryRegString(serviceKey.Get(), L"ImagePath", kLongestLoadedPath, imagePath);
  if (read == RegStringRead::kAbsent) return 1;
  if (read != RegStringRead::kRead) return ValueNotCheckable(log, read, L"ImagePath", keyPath);
  {
    std::wstring folded(imagePath);
    for (wchar_t& unit : folded) unit = platform::AsciiLower(unit);
    log->Print(0, L"Service Imagepath : %s\n", platform::PrintableText(folded.c_str()).c_str());
    if (!NamesNetsvcsHost(folded)) return 1;
  }

  platform::FormatWide(parametersPath, kServiceKeyPathUnits, L"%s\\Parameters", keyPath);
  switch (OpenKeyForReading(parametersPath, parametersKey, parametersAccess, hiddenRegistry)) {
    case KeyOpening::kOpen: break;
    case KeyOpening::kAbsent: return 1;
    default: return 0;
  }

  std::wstring serviceDll;
  read = QueryRegString(parametersKey.Get(), L"ServiceDll", kLongestLoadedPath, serviceDll);
  if (read == RegStringRead::kAbsent) return 1;
  if (read != RegStringRead::kRead) return ValueNotCheckable(log, read, L"ServiceDll", parametersPath);

  // The file judged is the one the host loads, never one the name finds
  // beside this tool.
  std::wstring expanded, found;
  bool exists = ExpandAsServiceHost(serviceDll, expanded) && FindAsServiceHost(expanded, found);
  if (found.empty()) {
    log->Print(0, L"Service ServiceDll of %s cannot be resolved as its host resolves it\n",
               platform::PrintableText(parametersPath).c_str());
    return 0;
  }
  if (found.size() > kLongestLoadedPath)
    return ValueNotCheckable(log, RegStringRead::kTooLong, L"ServiceDll", parametersPath);
  if (found != expanded) {
    const std::wstring shown = platform::PrintableText(expanded.c_str());
    if (exists)
      log->Print(0, L"Service ServiceDll %s is found as %s\n", shown.c_str(), platform::PrintableText(found.c_str()).c_str());
    else
      log->Print(0, L"Service ServiceDll %s is found in no folder its host searches\n", shown.c_str());
  }
  wchar_t* dllPath = g_ServiceDllPath.get();
  std::memset(dllPath, 0, (kLongestLoadedPath + 1) * sizeof(wchar_t));
  found.copy(dllPath, found.size());
  log->Print(0, L"Service ServiceDll : %s\n", platform::PrintableText(dllPath).c_str());

  TrustedSignerList signers;
  BuildTrustedSignerList(signers);
  int untrusted = CheckFileTrust(signers);
  signers.clear();
  if (untrusted != 0) {
    suspicious = 1;
    filePath = dllPath;
  }
  return 1;
}
