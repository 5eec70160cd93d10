#include "services/service_entry_check.h"

#include <cstring>
#include <string>

#include "log/debug_agent.h"
#include "platform/format.h"
#include "platform/text.h"
#include "services/key_for_reading.h"
#include "services/query_reg_string.h"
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

}  // namespace

int CheckServiceKey(int& hiddenRegistry, int& suspicious, const wchar_t* keyPath, const wchar_t*& filePath) {
  hiddenRegistry = 0;
  suspicious = 0;
  wchar_t parametersPath[kServiceKeyPathUnits] = {};
  wchar_t value[260];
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

  std::memset(value, 0, sizeof value);
  if (!QueryRegString(serviceKey.Get(), L"ImagePath", value)) return 1;
  {
    std::wstring folded(value);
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

  std::memset(value, 0, sizeof value);
  if (!QueryRegString(parametersKey.Get(), L"ServiceDll", value)) return 1;

  wchar_t* dllPath = g_ServiceDllPath.get();
  // The whole buffer is offered, so a path of 259 units, which Windows can
  // load, is examined too; the expansion always ends in a zero inside it.
  DWORD needed = ExpandEnvironmentStringsW(value, dllPath, 260);
  if (needed == 0 || needed > 260) {
    // A longer path could not be loaded by the service host, and its text
    // would be cut: treat it as unreadable.
    std::memset(dllPath, 0, 260 * sizeof(wchar_t));
    return 1;
  }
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
