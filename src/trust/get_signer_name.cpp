#include "trust/signer_name.h"

#include "platform/owner.h"
#include "platform/text.h"
#include "trust/signer_certificate.h"

int GetSignerName(DWORD objectType, const void* object, wchar_t* signerName, unsigned long contentTypes) {
  // Declared so that the name block goes before the certificate it was read from.
  trust::SignerCertificate signer;
  platform::UniqueLocal nameBlock;
  if (!signer.Find(objectType, object, contentTypes)) return 1;
  PCCERT_CONTEXT certificate = signer.Get();

  DWORD units = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (units == 0) return 1;
  nameBlock.Reset(LocalAlloc(LPTR, units * sizeof(wchar_t)));
  if (!nameBlock) return 1;
  auto* name = static_cast<wchar_t*>(nameBlock.Get());
  if (CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, units) == 0) return 1;

  // Names of 1023 units or more are cut to 1022, so they can match no row.
  const DWORD kLimit = kSignerNameUnits - 2;
  if (units > kLimit) {
    name[kLimit] = 0;
    units = kLimit + 1;
  }
  platform::CopyCut(signerName, name, units - 1);
  signerName[kLimit] = 0;
  return 0;
}
