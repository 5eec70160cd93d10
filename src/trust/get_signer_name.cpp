#include "trust/signer_name.h"

#include "platform/owner.h"
#include "platform/text.h"
#include "trust/trust_owners.h"

int GetSignerName(DWORD objectType, const void* object, wchar_t* signerName, unsigned long contentTypes) {
  // Declared so that they go in this order: the name block, the signer
  // information, the certificate, the store, the message.
  trust::UniqueCryptMessage message;
  trust::UniqueCertStore store;
  trust::UniqueCertContext certificate;
  platform::UniqueLocal infoBlock;
  platform::UniqueLocal nameBlock;

  DWORD encoding = 0, content = 0, format = 0;
  if (!CryptQueryObject(objectType, object, contentTypes,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, store.Receive(),
                        message.Receive(), nullptr))
    return 1;

  DWORD infoSize = 0;
  if (!CryptMsgGetParam(message.Get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &infoSize)) return 1;
  infoBlock.Reset(LocalAlloc(LPTR, infoSize));
  if (!infoBlock) return 1;
  if (!CryptMsgGetParam(message.Get(), CMSG_SIGNER_INFO_PARAM, 0, infoBlock.Get(), &infoSize)) return 1;
  const auto* signer = static_cast<const CMSG_SIGNER_INFO*>(infoBlock.Get());

  CERT_INFO wanted = {};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  certificate.Reset(CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                               CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  if (!certificate) return 1;

  DWORD units = CertGetNameStringW(certificate.Get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (units == 0) return 1;
  nameBlock.Reset(LocalAlloc(LPTR, units * sizeof(wchar_t)));
  if (!nameBlock) return 1;
  auto* name = static_cast<wchar_t*>(nameBlock.Get());
  if (CertGetNameStringW(certificate.Get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, units) == 0) return 1;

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
