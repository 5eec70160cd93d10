// Owners for the handles of the trust and certificate services.
#pragma once
#include "platform/owner.h"

namespace trust {

struct CatalogAdminTraits {
  static HCATADMIN Empty() { return nullptr; }
  static bool IsValid(HCATADMIN h) { return h != nullptr; }
  static void Close(HCATADMIN h) { CryptCATAdminReleaseContext(h, 0); }
};

struct CertStoreTraits {
  static HCERTSTORE Empty() { return nullptr; }
  static bool IsValid(HCERTSTORE h) { return h != nullptr; }
  static void Close(HCERTSTORE h) { CertCloseStore(h, 0); }
};

struct CryptMessageTraits {
  static HCRYPTMSG Empty() { return nullptr; }
  static bool IsValid(HCRYPTMSG h) { return h != nullptr; }
  static void Close(HCRYPTMSG h) { CryptMsgClose(h); }
};

struct CertContextTraits {
  static PCCERT_CONTEXT Empty() { return nullptr; }
  static bool IsValid(PCCERT_CONTEXT c) { return c != nullptr; }
  static void Close(PCCERT_CONTEXT c) { CertFreeCertificateContext(c); }
};

using UniqueCatalogAdmin = platform::Owner<HCATADMIN, CatalogAdminTraits>;
using UniqueCertStore = platform::Owner<HCERTSTORE, CertStoreTraits>;
using UniqueCryptMessage = platform::Owner<HCRYPTMSG, CryptMessageTraits>;
using UniqueCertContext = platform::Owner<PCCERT_CONTEXT, CertContextTraits>;

// A catalog found for a hash, released through the context that found it.
class CatalogContext {
 public:
  CatalogContext(HCATADMIN admin, HCATINFO info) : admin_(admin), info_(info) {}
  ~CatalogContext() {
    if (info_) CryptCATAdminReleaseCatalogContext(admin_, info_, 0);
  }
  CatalogContext(const CatalogContext&) = delete;
  CatalogContext& operator=(const CatalogContext&) = delete;
  HCATINFO Get() const { return info_; }

 private:
  HCATADMIN admin_;
  HCATINFO info_;
};

}  // namespace trust
