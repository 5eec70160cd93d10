// The certificate that signed a file, and whether the file's own signature
// verifies: what tells two files signed by one signer from two files whose
// signers merely share a name.
#pragma once
#include <vector>

#include "platform/owner.h"
#include "platform/win32.h"
#include "trust/trust_owners.h"

namespace trust {

// The certificate of the first signer of a signed object, held with the
// message and store it was found in.
class SignerCertificate {
 public:
  // `objectType`, `object` and `contentTypes` are CryptQueryObject's. False
  // when the object carries no signer whose certificate it holds.
  bool Find(DWORD objectType, const void* object, unsigned long contentTypes);
  PCCERT_CONTEXT Get() const { return certificate_.Get(); }

 private:
  // Released in the reverse order: the certificate, the signer information,
  // the store, the message.
  UniqueCryptMessage message_;
  UniqueCertStore store_;
  platform::UniqueLocal infoBlock_;
  UniqueCertContext certificate_;
};

}  // namespace trust

// The encoded certificate of the signature embedded in a file's bytes;
// false when they carry none that can be read.
bool ReadSignerCertificate(const BYTE* bytes, DWORD size, std::vector<BYTE>& encoded);

// WinVerifyTrust of the file open as `file` (its name `path`): 0 when the
// signature embedded in it verifies. The handle decides which file is judged.
LONG VerifyFileSignature(HANDLE file, const wchar_t* path);
