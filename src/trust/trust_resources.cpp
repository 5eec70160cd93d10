#include "trust/trust_resources.h"

#include "platform/process_wide.h"
#include "platform/system_library.h"
#include "trust/trust_owners.h"

namespace {

// Declared so that they go in this order: the context, then the provider
// library whose code the context's calls may use.
struct TrustResources {
  trust::UniqueLibrary provider;
  bool providerTried = false;
  trust::UniqueCatalogAdmin admin;
};

platform::ProcessWide<TrustResources> g_TrustResources;

}  // namespace

void HoldCryptoProvider() {
  TrustResources& held = g_TrustResources.get();
  if (held.providerTried) return;
  held.providerTried = true;
  DWORD saved = GetLastError();
  wchar_t path[260];
  held.provider.Reset(platform::LoadSystemLibrary(L"rsaenh.dll", path));
  SetLastError(saved);
}

HCATADMIN RunCatalogAdmin() {
  trust::UniqueCatalogAdmin& admin = g_TrustResources.get().admin;
  HCATADMIN acquired = nullptr;
  if (!admin && CryptCATAdminAcquireContext(&acquired, nullptr, 0)) admin.Reset(acquired);
  return admin.Get();
}
