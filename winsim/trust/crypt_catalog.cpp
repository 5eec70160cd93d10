// Catalog administration: the administrator context, file hashes, the
// search for a catalog that lists a hash, and the catalog's file path. The
// hash and the search acquire the crypto provider (trust_store.h).
#include <cstring>
#include <string>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/trust/crypto_provider.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// The buffer check uses this size and the copy uses the hash's own length, so TrustStore::HashOf
// must return exactly this many bytes.
constexpr DWORD kHashSize = 20;

// Carries no data; being in the handle table under this type is what makes an HCATADMIN valid.
struct CatalogAdminObject : KernelObject {
  const char* Kind() const override { return kCatalogAdminContextEntry; }
};

struct CatalogInfoObject : KernelObject {
  std::wstring path;
  // The handle value of the administrator context the search was made with; the release must name
  // the same one.
  uintptr_t admin = 0;
  const char* Kind() const override { return "catalog context"; }
};

// A null handle is turned away before the lookup, and the typed Get turns away handles of other
// kinds, such as a catalog context.
bool IsAdmin(HCATADMIN admin) {
  return admin && Machine::Current().handles.Get<CatalogAdminObject>(HandleValue(admin)) != nullptr;
}

}  // namespace
}  // namespace winsim

using winsim::Machine;

BOOL CryptCATAdminAcquireContext(HCATADMIN* phCatAdmin, const GUID* pgSubsystem, DWORD dwFlags) {
  if (pgSubsystem) winsim::Unmodeled("CryptCATAdminAcquireContext with a subsystem other than the default");
  if (dwFlags) winsim::Unmodeled("CryptCATAdminAcquireContext flags");
  if (!phCatAdmin) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  winsim::NoteToolCall("CryptCATAdminAcquireContext");
  *phCatAdmin = winsim::ToHandle(Machine::Current().handles.Insert(std::make_shared<winsim::CatalogAdminObject>()));
  return TRUE;
}

BOOL CryptCATAdminReleaseContext(HCATADMIN hCatAdmin, DWORD dwFlags) {
  if (dwFlags) winsim::Unmodeled("CryptCATAdminReleaseContext flags");
  if (!winsim::IsAdmin(hCatAdmin)) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Catalog contexts found through this administrator context are not closed with it. Releasing
  // one needs a valid administrator handle, so they have to be released first.
  Machine::Current().handles.Close(winsim::HandleValue(hCatAdmin));
  return TRUE;
}

BOOL CryptCATAdminCalcHashFromFileHandle(HANDLE hFile, DWORD* pcbHash, BYTE* pbHash, DWORD dwFlags) {
  if (dwFlags) winsim::Unmodeled("CryptCATAdminCalcHashFromFileHandle flags");
  winsim::NoteToolCall("CryptCATAdminCalcHashFromFileHandle");
  std::wstring path;
  if (!pcbHash || !winsim::FilePathOfHandle(hFile, path)) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string bytes;
  // The contents are read by path, not through the handle, so the handle's file position has no
  // effect on the hash.
  if (!Machine::Current().files.ReadBytes(path, bytes)) return winsim::Fail(ERROR_FILE_NOT_FOUND, FALSE);
  // A size query fails like a short buffer does: a caller offering 16 bytes, or none, gets 20 in
  // *pcbHash with ERROR_INSUFFICIENT_BUFFER and calls again. This comes before the provider is
  // acquired, so asking for the size does not need one.
  if (!pbHash || *pcbHash < winsim::kHashSize) {
    *pcbHash = winsim::kHashSize;
    return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  // A local object, so it lives until the function returns, on the failure path as well.
  winsim::ProviderForCall provider;
  if (!provider.Acquired()) return winsim::Fail(static_cast<uint32_t>(NTE_PROVIDER_DLL_FAIL), FALSE);
  std::string hash = winsim::TrustStore::HashOf(bytes);
  std::memcpy(pbHash, hash.data(), hash.size());
  *pcbHash = winsim::kHashSize;
  return TRUE;
}

HCATINFO CryptCATAdminEnumCatalogFromHash(HCATADMIN hCatAdmin, BYTE* pbHash, DWORD cbHash, DWORD dwFlags,
                                          HCATINFO* phPrevCatInfo) {
  if (dwFlags) winsim::Unmodeled("CryptCATAdminEnumCatalogFromHash flags");
  // A null pointer and a pointer to a null handle both ask for the first catalog.
  if (phPrevCatInfo && *phPrevCatInfo) winsim::Unmodeled("CryptCATAdminEnumCatalogFromHash past the first catalog");
  if (!winsim::IsAdmin(hCatAdmin) || !pbHash || !cbHash)
    return winsim::Fail(ERROR_INVALID_PARAMETER, static_cast<HCATINFO>(nullptr));
  winsim::NoteToolCall("CryptCATAdminEnumCatalogFromHash");
  // As the hash calculation does: the lookup needs the provider too.
  winsim::ProviderForCall provider;
  if (!provider.Acquired())
    return winsim::Fail(static_cast<uint32_t>(NTE_PROVIDER_DLL_FAIL), static_cast<HCATINFO>(nullptr));
  // Built with an explicit length because a hash may contain zero bytes, which would otherwise cut
  // it short. A length other than 20 is not refused here; it is searched for as it stands.
  std::string hash(reinterpret_cast<const char*>(pbHash), cbHash);
  auto& machine = Machine::Current();
  const winsim::Catalog* catalog = machine.trust.FirstCatalogListing(hash);
  // No catalog lists the hash: Wine measures ERROR_FILE_NOT_FOUND.
  if (!catalog) return winsim::Fail(ERROR_FILE_NOT_FOUND, static_cast<HCATINFO>(nullptr));
  auto info = std::make_shared<winsim::CatalogInfoObject>();
  // The path is copied, so the context does not depend on the catalog pointer after this call.
  info->path = catalog->path;
  info->admin = winsim::HandleValue(hCatAdmin);
  return winsim::ToHandle(machine.handles.Insert(info));
}

BOOL CryptCATCatalogInfoFromContext(HCATINFO hCatInfo, CATALOG_INFO* psCatInfo, DWORD dwFlags) {
  if (dwFlags) winsim::Unmodeled("CryptCATCatalogInfoFromContext flags");
  auto info = Machine::Current().handles.Get<winsim::CatalogInfoObject>(winsim::HandleValue(hCatInfo));
  if (!info || !psCatInfo) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The caller has to fill in cbStruct before the call.
  if (psCatInfo->cbStruct != sizeof(CATALOG_INFO))
    winsim::Unmodeled("CATALOG_INFO whose cbStruct is not the record's size");
  // Leaves room for the terminator in an array of MAX_PATH (260) units: a path of 300 units is cut
  // to 259, and the zero goes to index 259.
  size_t count = info->path.size() < MAX_PATH - 1 ? info->path.size() : MAX_PATH - 1;
  for (size_t k = 0; k < count; ++k) psCatInfo->wszCatalogFile[k] = info->path[k];
  psCatInfo->wszCatalogFile[count] = 0;
  return TRUE;
}

BOOL CryptCATAdminReleaseCatalogContext(HCATADMIN hCatAdmin, HCATINFO hCatInfo, DWORD dwFlags) {
  if (dwFlags) winsim::Unmodeled("CryptCATAdminReleaseCatalogContext flags");
  auto& machine = Machine::Current();
  auto info = machine.handles.Get<winsim::CatalogInfoObject>(winsim::HandleValue(hCatInfo));
  // Both handles must be valid and belong together. A catalog context found through another
  // administrator context is refused and stays open.
  if (!info || !winsim::IsAdmin(hCatAdmin) || info->admin != winsim::HandleValue(hCatAdmin))
    return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  machine.handles.Close(winsim::HandleValue(hCatInfo));
  return TRUE;
}
