/*
 * Keeps signatures in a map by normalized path and catalogs in a vector in the order added. A
 * catalog's own signature sits in the same map as any other file's, so a lookup by hash yields a
 * catalog whose path then leads to its signature.
 */
#include "winsim/trust/trust_store.h"
#include "winsim/core/text.h"

#include <algorithm>

namespace winsim {

// C:/A.dll and c:\a.dll give one key, so every access to signatures_ must go through here.
std::wstring TrustStore::Key(const std::wstring& path) {
  // Windows paths name one file whatever their letter case or slashes.
  std::wstring key = Folded(path);
  for (auto& unit : key)
    if (unit == L'/') unit = L'\\';
  return key;
}

void TrustStore::Sign(const std::wstring& path, const std::wstring& signer, int32_t verify,
                      const std::string& certificate) {
  signatures_[Key(path)] = EmbeddedSignature{signer, verify, certificate};
}

void TrustStore::Unsign(const std::wstring& path) { signatures_.erase(Key(path)); }

// Adding a path again replaces its signature but appends a second catalog. Growing the vector can
// invalidate Catalog pointers returned earlier.
void TrustStore::AddCatalog(const std::wstring& path, const std::wstring& signer, std::vector<std::string> hashes,
                            int32_t verify) {
  Sign(path, signer, verify);
  catalogs_.push_back(Catalog{path, std::move(hashes)});
}

// The pointer stays valid until Unsign removes the entry; signing again changes it in place.
const EmbeddedSignature* TrustStore::SignatureOf(const std::wstring& path) const {
  auto it = signatures_.find(Key(path));
  return it == signatures_.end() ? nullptr : &it->second;
}

const Catalog* TrustStore::CatalogAt(const std::wstring& path) const {
  std::wstring key = Key(path);
  // Catalogs keep their path as given, so both sides are normalized.
  for (const auto& catalog : catalogs_)
    if (Key(catalog.path) == key) return &catalog;
  return nullptr;
}

std::vector<std::wstring> TrustStore::SignedPaths() const {
  std::vector<std::wstring> paths;
  for (const auto& signature : signatures_) paths.push_back(signature.first);
  return paths;
}

const Catalog* TrustStore::FirstCatalogListing(const std::string& hash) const {
  for (const auto& catalog : catalogs_)
    if (std::find(catalog.hashes.begin(), catalog.hashes.end(), hash) != catalog.hashes.end()) return &catalog;
  return nullptr;
}

}  // namespace winsim
