#include "trust/check_file_trust.h"

#include "trust/disk_file.h"
#include "trust/service_dll_path.h"
#include "trust/trust_resources.h"
#include "trust/verify_catalog_signature.h"
#include "trust/verify_embedded_signature.h"

platform::ProcessWide<wchar_t[kSignerNameUnits]> g_SignerName;

int CheckFileTrust(const TrustedSignerList& list) {
  wchar_t* signer = g_SignerName.get();
  signer[0] = 0;
  // Loaded once for the run instead of once more for each hash and lookup.
  HoldCryptoProvider();
  // A pipe or a device is no signed library, and reading it could hang the run.
  platform::UniqueHandle file = OpenDiskFile(g_ServiceDllPath.get());
  if (!file) return 1;
  // The file's own signer decides when it can be read; a catalog only when not.
  if (VerifyEmbeddedSignature(file.Get(), signer) != 0 && VerifyCatalogSignature(file.Get(), signer) != 0) return 1;
  for (const std::wstring& trusted : list)
    if (trusted == signer) return 0;
  return 1;
}
