#include "trust/signer_certificate.h"

#include "trust/disk_file.h"
#include "trust/trust_settings.h"

namespace trust {

bool SignerCertificate::Find(DWORD objectType, const void* object, unsigned long contentTypes) {
  DWORD encoding = 0, content = 0, format = 0;
  if (!CryptQueryObject(objectType, object, contentTypes, CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content,
                        &format, store_.Receive(), message_.Receive(), nullptr))
    return false;
  DWORD infoSize = 0;
  if (!CryptMsgGetParam(message_.Get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &infoSize)) return false;
  infoBlock_.Reset(LocalAlloc(LPTR, infoSize));
  if (!infoBlock_) return false;
  if (!CryptMsgGetParam(message_.Get(), CMSG_SIGNER_INFO_PARAM, 0, infoBlock_.Get(), &infoSize)) return false;
  const auto* signer = static_cast<const CMSG_SIGNER_INFO*>(infoBlock_.Get());
  CERT_INFO wanted = {};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  certificate_.Reset(CertFindCertificateInStore(store_.Get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  return certificate_.IsValid();
}

}  // namespace trust

bool ReadSignerCertificate(const BYTE* bytes, DWORD size, std::vector<BYTE>& encoded) {
  CERT_BLOB blob = {};
  blob.cbData = size;
  blob.pbData = const_cast<BYTE*>(bytes);
  trust::SignerCertificate signer;
  if (!signer.Find(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED)) return false;
  PCCERT_CONTEXT certificate = signer.Get();
  if (!certificate->pbCertEncoded || certificate->cbCertEncoded == 0) return false;
  encoded.assign(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
  return true;
}

LONG VerifyFileSignature(HANDLE file, const wchar_t* path) {
  WINTRUST_FILE_INFO record = {};
  record.pcwszFilePath = path;
  record.hFile = FromStart(file);
  record.pgKnownSubject = nullptr;
  return VerifyFileRecord(record);
}
