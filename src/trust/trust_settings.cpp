#include "trust/trust_settings.h"

#include <cstddef>

namespace {

// Announcing the newer trailing member (signature settings) breaks older
// systems, so the record's size stops after dwUIContext.
constexpr DWORD kTrustDataSize = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
// Likewise the catalog record ends at its catalog context: newer headers add
// the administrator context after it, which older systems refuse.
constexpr DWORD kCatalogInfoSize = offsetof(WINTRUST_CATALOG_INFO, pcCatalogContext) + sizeof(PCCTL_CONTEXT);
#if defined(_WIN64)
static_assert(kTrustDataSize == 80 && kCatalogInfoSize == 64 && sizeof(WINTRUST_FILE_INFO) == 32,
              "64-bit trust record sizes");
#elif defined(_WIN32)
static_assert(kTrustDataSize == 48 && kCatalogInfoSize == 36 && sizeof(WINTRUST_FILE_INFO) == 16,
              "32-bit trust record sizes");
#endif

LONG Verify(DWORD choice, WINTRUST_DATA& data) {
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  data.cbStruct = kTrustDataSize;
  data.pPolicyCallbackData = nullptr;
  data.pSIPClientData = nullptr;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = choice;
  data.dwStateAction = WTD_STATEACTION_AUTO_CACHE;
  data.hWVTStateData = nullptr;
  data.pwszURLReference = nullptr;
  data.dwProvFlags = 0;
  data.dwUIContext = 0;
  return WinVerifyTrust(nullptr, &action, &data);
}

}  // namespace

LONG VerifyFileRecord(WINTRUST_FILE_INFO& file) {
  file.cbStruct = sizeof(WINTRUST_FILE_INFO);
  WINTRUST_DATA data = {};
  data.pFile = &file;
  return Verify(WTD_CHOICE_FILE, data);
}

LONG VerifyCatalogRecord(WINTRUST_CATALOG_INFO& catalog) {
  catalog.cbStruct = kCatalogInfoSize;
  WINTRUST_DATA data = {};
  data.pCatalog = &catalog;
  return Verify(WTD_CHOICE_CATALOG, data);
}
