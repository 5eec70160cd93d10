#include "trust/verify_embedded_signature.h"

#include "trust/service_dll_path.h"
#include "trust/signer_name.h"
#include "trust/trust_settings.h"

int VerifyEmbeddedSignature(wchar_t* signerName) {
  const wchar_t* path = g_ServiceDllPath.get();
  WINTRUST_FILE_INFO file = {};
  file.pcwszFilePath = path;
  file.hFile = nullptr;
  file.pgKnownSubject = nullptr;
  if (VerifyFileRecord(file) != 0) return 1;
  return GetSignerName(path, signerName, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED);
}
