// Signed messages and certificates read out of a signed file: the message
// and its store from CryptQueryObject, the signer information, the signer's
// certificate and its display name.
#include <cstring>
#include <string>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// CryptQueryObject reports this combination, and CertFindCertificateInStore accepts exactly the
// same one.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// What a signature's certificate says about its signer.
struct SignerFacts {
  // What CertGetNameStringW hands out; the issuer and the serial, not this name, are what a
  // certificate is found by.
  std::wstring name;
  std::string issuer;  // the issuer's encoded name
  std::string serial;  // the certificate's serial number
  std::string encoded;  // the certificate's encoded bytes
};

// Depends on nothing but its arguments, so querying a file again yields the same serial, and
// signer information from one query matches the store of another.
SignerFacts FactsFor(const std::wstring& path, const EmbeddedSignature& signature) {
  SignerFacts facts;
  facts.name = signature.signer;
  facts.issuer = "CN=winsim code signing CA";
  // Distinct serials per signed file, so that a wrong serial finds nothing,
  // unless the files were signed with one certificate.
  std::string seed = signature.certificate;
  // With a certificate given, the path plays no part: two files with that certificate and the same
  // signer share a serial. The path is used only when there is none. Just the low byte of each
  // unit enters the seed.
  if (seed.empty())
    for (wchar_t unit : path) seed.push_back(static_cast<char>(unit & 0xFF));
  // Added in both cases, so one certificate value used with two different signers still leads to
  // different seeds.
  for (wchar_t unit : signature.signer) seed.push_back(static_cast<char>(unit & 0xFF));
  facts.serial = TrustStore::HashOf(seed).substr(0, 16);
  // Made from the issuer and the serial, not DER: good for comparing certificates, but a real
  // decoder cannot parse it.
  facts.encoded = "winsim certificate " + facts.issuer + "/" + facts.serial;
  return facts;
}

// Holds its own copy of the facts, so closing the store of the same query does not affect it.
struct SignedMessageObject : KernelObject {
  SignerFacts signer;
  const char* Kind() const override { return "crypt message"; }
};

// The same content as a message but a type of its own, so that a typed lookup refuses a message
// handle where a store is meant.
struct CertStoreObject : KernelObject {
  SignerFacts signer;
  const char* Kind() const override { return "certificate store"; }
};

// The caller gets the address of the context member, and the context and info point into this
// object's own strings. The object must therefore not be copied or moved, nor its signer changed,
// once those pointers are set.
struct CertContextObject : KernelObject {
  SignerFacts signer;
  CERT_INFO info{};
  CERT_CONTEXT context{};
  // The caller holds only a context pointer, while closing needs a handle, so the object remembers
  // the one Insert gave it.
  uintptr_t handle = 0;  // its own entry in the handle table
  const char* Kind() const override { return "certificate context"; }
};

// Lengths are compared first. Two empty values match even when the blob's pointer is null, and a
// null pointer with a length matches nothing.
bool SameBytes(const CRYPT_INTEGER_BLOB& blob, const std::string& bytes) {
  if (blob.cbData != bytes.size()) return false;
  return bytes.empty() || (blob.pbData && !std::memcmp(blob.pbData, bytes.data(), bytes.size()));
}

// A signed file's signature, as a query finds it, and the content it is.
struct FoundSignature {
  // FactsFor needs it as the seed of the serial when the signature has no certificate value.
  std::wstring path;
  // Not owned: it points to what SignatureOf returned. Null means no signature was found.
  const EmbeddedSignature* signature = nullptr;
  DWORD content = 0;
};

// A catalog file is a signed message of its own; any other signed file
// carries its signature embedded.
FoundSignature SignatureAt(const std::wstring& path) {
  auto& trust = Machine::Current().trust;
  FoundSignature found{path, trust.SignatureOf(path), 0};
  // These are content type numbers, not flags; CryptQueryObject shifts them into flags. The
  // content is set even when there is no signature, so the signature has to be tested first.
  found.content = trust.CatalogAt(path) ? CERT_QUERY_CONTENT_PKCS7_SIGNED : CERT_QUERY_CONTENT_PKCS7_SIGNED_EMBED;
  return found;
}

// Bytes in memory carry the signature of the signed file whose bytes they
// are. Files signed alike may share bytes; files signed differently may not.
FoundSignature SignatureOfBytes(const CRYPT_DATA_BLOB& blob) {
  auto& machine = Machine::Current();
  FoundSignature found;
  // The whole list is read even after a match, since a later file with the same bytes may be
  // signed differently. Files that cannot be read are passed over.
  for (const std::wstring& path : machine.trust.SignedPaths()) {
    std::string bytes;
    if (!machine.files.ReadBytes(path, bytes) || !SameBytes(blob, bytes)) continue;
    FoundSignature candidate = SignatureAt(path);
    // Each match is held against the first one. The candidate's signature is dereferenced
    // unchecked, so each path that SignedPaths lists must have one.
    bool differs = found.signature && (found.signature->signer != candidate.signature->signer ||
                                       found.signature->verify != candidate.signature->verify ||
                                       found.content != candidate.content);
    if (differs)
      Unmodeled("a blob with the bytes of files signed differently: give each signed file bytes of its own");
    // The first match stands for all, and its path goes into the serial if the signature has no
    // certificate value.
    if (!found.signature) found = candidate;
  }
  return found;
}

// Contexts are known by address, not by content: a caller's copy of the structure is not found,
// nor is null or a context that has been freed.
std::shared_ptr<CertContextObject> FindContext(PCCERT_CONTEXT context) {
  for (const auto& object : Machine::Current().handles.All<CertContextObject>())
    if (&object->context == context) return object;
  return nullptr;
}

}  // namespace
}  // namespace winsim

using winsim::Machine;

BOOL CryptQueryObject(DWORD dwObjectType, const void* pvObject, DWORD dwExpectedContentTypeFlags,
                      DWORD dwExpectedFormatTypeFlags, DWORD dwFlags, DWORD* pdwMsgAndCertEncodingType,
                      DWORD* pdwContentType, DWORD* pdwFormatType, HCERTSTORE* phCertStore, HCRYPTMSG* phMsg,
                      const void** ppvContext) {
  const DWORD kModelledContent = CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED | CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED;
  // Either flag or both may be asked for; no flag at all, or any other bit beside them, fails
  // loudly.
  if (!dwExpectedContentTypeFlags || (dwExpectedContentTypeFlags & ~kModelledContent))
    winsim::Unmodeled("CryptQueryObject for content other than a signed message or an embedded signature");
  if (dwExpectedFormatTypeFlags != CERT_QUERY_FORMAT_FLAG_BINARY)
    winsim::Unmodeled("CryptQueryObject for a format other than binary");
  if (dwFlags) winsim::Unmodeled("CryptQueryObject flags");
  if (!pvObject) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto& machine = Machine::Current();
  winsim::FoundSignature found;
  switch (dwObjectType) {
    case CERT_QUERY_OBJECT_FILE: {
      std::wstring path =
          machine.files.FullPath(winsim::PathForToolCall("CryptQueryObject", static_cast<LPCWSTR>(pvObject)));
      if (!machine.files.Exists(path) || machine.files.IsDirectory(path))
        return winsim::Fail(ERROR_FILE_NOT_FOUND, FALSE);
      found = winsim::SignatureAt(path);
      break;
    }
    case CERT_QUERY_OBJECT_BLOB: {
      // The file case gives this name to PathForToolCall along with the path; a blob has no path,
      // so the call is noted directly.
      winsim::NoteToolCall("CryptQueryObject");
      const auto* blob = static_cast<const CRYPT_DATA_BLOB*>(pvObject);
      // A null pointer is refused only with a length. An empty blob goes on and can match only a
      // signed file of zero bytes.
      if (blob->cbData && !blob->pbData) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
      found = winsim::SignatureOfBytes(*blob);
      break;
    }
    default:
      winsim::Unmodeled("CryptQueryObject on anything but a file or a blob");
  }
  const winsim::EmbeddedSignature* signature = found.signature;
  // An entry marked TRUST_E_NOSIGNATURE counts as unsigned. Any other verify result still gives a
  // message, because a query reads a signature without judging it.
  if (!signature || signature->verify == TRUST_E_NOSIGNATURE) return winsim::Fail(CRYPT_E_NO_MATCH, FALSE);
  // Each matches only the content asked for.
  DWORD content = found.content;
  // An embedded signature is type 10, so its flag is 1 << 10 = 0x400. A caller that asks only for
  // a plain signed message, 0x100, gets no match for it. The output parameters are untouched up to
  // here.
  if (!(dwExpectedContentTypeFlags & (1u << content))) return winsim::Fail(CRYPT_E_NO_MATCH, FALSE);

  // Worked out once and copied into both the store and the message; that is why the issuer and
  // serial read from the message find the certificate in the store.
  winsim::SignerFacts facts = winsim::FactsFor(found.path, *signature);
  if (pdwMsgAndCertEncodingType) *pdwMsgAndCertEncodingType = winsim::kEncoding;
  if (pdwContentType) *pdwContentType = content;
  if (pdwFormatType) *pdwFormatType = CERT_QUERY_FORMAT_BINARY;
  // Each output is optional, and an object is made only when asked for. The store and the message
  // are separate entries, to be closed by CertCloseStore and CryptMsgClose.
  if (phCertStore) {
    auto store = std::make_shared<winsim::CertStoreObject>();
    store->signer = facts;
    *phCertStore = winsim::ToHandle(machine.handles.Insert(store));
  }
  if (phMsg) {
    auto message = std::make_shared<winsim::SignedMessageObject>();
    message->signer = facts;
    *phMsg = winsim::ToHandle(machine.handles.Insert(message));
  }
  if (ppvContext) *ppvContext = nullptr;
  return TRUE;
}

// Meant to be called twice: with a null buffer to learn the size, then with a buffer of that size
// to fill.
BOOL CryptMsgGetParam(HCRYPTMSG hCryptMsg, DWORD dwParamType, DWORD dwIndex, void* pvData, DWORD* pcbData) {
  if (dwParamType != CMSG_SIGNER_INFO_PARAM) winsim::Unmodeled("CryptMsgGetParam for anything but signer information");
  auto message = Machine::Current().handles.Get<winsim::SignedMessageObject>(winsim::HandleValue(hCryptMsg));
  if (!message || !pcbData) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (dwIndex != 0) return winsim::Fail(CRYPT_E_INVALID_INDEX, FALSE);  // one signer per message
  const winsim::SignerFacts& signer = message->signer;
  // The record, then the issuer and serial bytes it points at, in one block.
  DWORD needed = static_cast<DWORD>(sizeof(CMSG_SIGNER_INFO) + signer.issuer.size() + signer.serial.size());
  if (!pvData) {
    *pcbData = needed;
    return TRUE;
  }
  // The needed size is given back with the failure, so the caller can retry without another size
  // query.
  if (*pcbData < needed) {
    *pcbData = needed;
    return winsim::Fail(ERROR_MORE_DATA, FALSE);
  }
  auto* info = static_cast<CMSG_SIGNER_INFO*>(pvData);
  // Clears the whole block, so the fields not set below, such as the algorithms and attributes,
  // read as zero or null.
  std::memset(info, 0, needed);
  // The issuer bytes follow the record and the serial follows the issuer. Both pointers lead into
  // the caller's buffer, so they hold only while it stays in place.
  BYTE* issuer = static_cast<BYTE*>(pvData) + sizeof(CMSG_SIGNER_INFO);
  BYTE* serial = issuer + signer.issuer.size();
  std::memcpy(issuer, signer.issuer.data(), signer.issuer.size());
  std::memcpy(serial, signer.serial.data(), signer.serial.size());
  // Version 1 is the form that names the signer by issuer and serial number, the two blobs filled
  // below.
  info->dwVersion = 1;
  info->Issuer.cbData = static_cast<DWORD>(signer.issuer.size());
  info->Issuer.pbData = issuer;
  info->SerialNumber.cbData = static_cast<DWORD>(signer.serial.size());
  info->SerialNumber.pbData = serial;
  *pcbData = needed;
  return TRUE;
}

BOOL CryptMsgClose(HCRYPTMSG hCryptMsg) {
  // Null is accepted as nothing to close; any other value must be an open message, so closing one
  // twice fails loudly.
  if (!hCryptMsg) return TRUE;
  auto& handles = Machine::Current().handles;
  if (!handles.Get<winsim::SignedMessageObject>(winsim::HandleValue(hCryptMsg)))
    winsim::Unmodeled("CryptMsgClose of something that is no open message");
  handles.Close(winsim::HandleValue(hCryptMsg));
  return TRUE;
}

PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, DWORD dwFindFlags,
                                          DWORD dwFindType, const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext) {
  if (dwFindType != CERT_FIND_SUBJECT_CERT) winsim::Unmodeled("CertFindCertificateInStore by anything but subject");
  if (dwCertEncodingType != winsim::kEncoding) winsim::Unmodeled("CertFindCertificateInStore encoding");
  if (dwFindFlags) winsim::Unmodeled("CertFindCertificateInStore flags");
  if (pPrevCertContext) winsim::Unmodeled("CertFindCertificateInStore past the first certificate");
  auto& machine = Machine::Current();
  auto store = machine.handles.Get<winsim::CertStoreObject>(winsim::HandleValue(hCertStore));
  if (!store || !pvFindPara) return winsim::Fail(ERROR_INVALID_PARAMETER, static_cast<PCCERT_CONTEXT>(nullptr));
  const auto* wanted = static_cast<const CERT_INFO*>(pvFindPara);
  // Only the issuer and the serial are compared, the two values signer information supplies; other
  // fields of the caller's CERT_INFO are not read.
  if (!winsim::SameBytes(wanted->Issuer, store->signer.issuer) ||
      !winsim::SameBytes(wanted->SerialNumber, store->signer.serial))
    return winsim::Fail(CRYPT_E_NOT_FOUND, static_cast<PCCERT_CONTEXT>(nullptr));

  auto object = std::make_shared<winsim::CertContextObject>();
  // The copy has to be made before the pointers below are taken, because they point into these
  // strings and not into the store's. The context thus stays usable after the store is closed.
  object->signer = store->signer;
  // Certificate versions count from 0, so 2 means X.509 version 3.
  object->info.dwVersion = 2;
  object->info.Issuer.cbData = static_cast<DWORD>(object->signer.issuer.size());
  object->info.Issuer.pbData = reinterpret_cast<BYTE*>(&object->signer.issuer[0]);
  object->info.SerialNumber.cbData = static_cast<DWORD>(object->signer.serial.size());
  object->info.SerialNumber.pbData = reinterpret_cast<BYTE*>(&object->signer.serial[0]);
  object->context.dwCertEncodingType = X509_ASN_ENCODING;
  object->context.pbCertEncoded = reinterpret_cast<BYTE*>(&object->signer.encoded[0]);
  object->context.cbCertEncoded = static_cast<DWORD>(object->signer.encoded.size());
  object->context.pCertInfo = &object->info;
  object->context.hCertStore = hCertStore;
  // The handle table's shared pointer keeps the object alive after this function returns, so the
  // address handed out holds until CertFreeCertificateContext closes the entry.
  object->handle = machine.handles.Insert(object);
  return &object->context;
}

DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                         LPWSTR pszNameString, DWORD cchNameString) {
  if (dwType != CERT_NAME_SIMPLE_DISPLAY_TYPE) winsim::Unmodeled("CertGetNameStringW for another name type");
  if (dwFlags || pvTypePara) winsim::Unmodeled("CertGetNameStringW flags or type parameter");
  auto object = winsim::FindContext(pCertContext);
  if (!object) winsim::Unmodeled("CertGetNameStringW on a context CertFindCertificateInStore did not give");
  const std::wstring& name = object->signer.name;
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  // A size query: the count returned includes the terminator, so "Acme" gives 5.
  if (!pszNameString || !cchNameString) return needed;
  // A short buffer gets what fits and a terminator.
  DWORD count = cchNameString < needed ? cchNameString - 1 : needed - 1;
  // For "Acme", a buffer of 3 gets "Ac" and a terminator and the call returns 3; a buffer of 10
  // gets the whole name and it returns 5. A buffer of 1 gets the terminator alone.
  for (DWORD k = 0; k < count; ++k) pszNameString[k] = name[k];
  pszNameString[count] = 0;
  return count + 1;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (!pCertContext) return TRUE;
  auto object = winsim::FindContext(pCertContext);
  if (!object) winsim::Unmodeled("CertFreeCertificateContext of a context that is not open");
  // The context pointer is dead after this: the table gives up its share, and the local one ends
  // with the return.
  Machine::Current().handles.Close(object->handle);
  return TRUE;
}

BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
  if (dwFlags) winsim::Unmodeled("CertCloseStore flags");
  if (!hCertStore) return TRUE;
  auto& handles = Machine::Current().handles;
  // A message handle fails here too, since the lookup asks for a store. Certificate contexts found
  // in the store have entries of their own and stay open.
  if (!handles.Get<winsim::CertStoreObject>(winsim::HandleValue(hCertStore)))
    winsim::Unmodeled("CertCloseStore of something that is no open store");
  handles.Close(winsim::HandleValue(hCertStore));
  return TRUE;
}
