#include "trust/verify_embedded_signature.h"

#include "platform/owner.h"
#include "trust/disk_file.h"
#include "trust/service_dll_path.h"
#include "trust/signer_certificate.h"
#include "trust/signer_name.h"

int VerifyEmbeddedSignature(HANDLE file, wchar_t* signerName) {
  // The handle decides which file is judged: the path may name another one
  // to this 32-bit tool.
  if (VerifyFileSignature(file, g_ServiceDllPath.get()) != 0) return 1;

  // The signer is read out of the same file's bytes, not out of whatever
  // file the path leads the trust library to.
  platform::UniqueLocal bytes;
  DWORD size = 0;
  if (!ReadWholeFile(file, bytes, size)) return 1;
  CERT_BLOB blob = {};
  blob.cbData = size;
  blob.pbData = static_cast<BYTE*>(bytes.Get());
  return GetSignerName(CERT_QUERY_OBJECT_BLOB, &blob, signerName, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED);
}
