#include "trust/verify_catalog_signature.h"

#include <vector>

#include "platform/format.h"
#include "trust/disk_file.h"
#include "trust/service_dll_path.h"
#include "trust/signer_name.h"
#include "trust/trust_owners.h"
#include "trust/trust_resources.h"
#include "trust/trust_settings.h"

namespace {

// The catalog member tag: the hash as uppercase hex, two digits per byte.
void FillMemberTag(std::vector<wchar_t>& tag, const BYTE* hash, DWORD size) {
  tag.assign(2 * size + 1, 0);
  for (DWORD k = 0; k < size; ++k) platform::FormatWide(&tag[2 * k], 3, L"%02X", hash[k]);
}

}  // namespace

int VerifyCatalogSignature(HANDLE file, wchar_t* signerName) {
  const wchar_t* memberPath = g_ServiceDllPath.get();
  // The administrator context serves every check of the run.
  HCATADMIN admin = RunCatalogAdmin();
  if (!admin) return 1;
  // Declared so that the catalog context goes before the member tag.
  std::vector<wchar_t> tag;

  BYTE hash[260] = {};
  DWORD hashSize = sizeof(hash);
  if (!CryptCATAdminCalcHashFromFileHandle(FromStart(file), &hashSize, hash, 0)) return 1;
  // Only the first catalog that lists the hash is tried.
  trust::CatalogContext catalog(admin, CryptCATAdminEnumCatalogFromHash(admin, hash, hashSize, 0, nullptr));
  if (!catalog.Get()) return 1;
  CATALOG_INFO info = {};
  info.cbStruct = sizeof(CATALOG_INFO);
  if (!CryptCATCatalogInfoFromContext(catalog.Get(), &info, 0)) return 1;

  FillMemberTag(tag, hash, hashSize);
  WINTRUST_CATALOG_INFO member = {};
  member.dwCatalogVersion = 0;
  member.pcwszCatalogFilePath = info.wszCatalogFile;
  member.pcwszMemberTag = tag.data();
  member.pcwszMemberFilePath = memberPath;
  // The member is hashed through the handle, as the catalog's hash was.
  member.hMemberFile = FromStart(file);
  member.pbCalculatedFileHash = nullptr;
  member.cbCalculatedFileHash = 0;
  member.pcCatalogContext = nullptr;
  if (VerifyCatalogRecord(member) != 0) return 1;
  // The name compared is the catalog's signer. A catalog file is a signed
  // message of its own, not a file with an embedded signature, so it is
  // read as one: asked for an embedded signature it would never match.
  return GetSignerName(CERT_QUERY_OBJECT_FILE, info.wszCatalogFile, signerName, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED);
}
