// Owners for the handles of the trust and certificate services.
#pragma once
#include "platform/owner.h"

namespace trust {

using UniqueLibrary = platform::NullOwner<HMODULE, &FreeLibrary>;
using UniqueCatalogAdmin = platform::NullOwner<HCATADMIN, &CryptCATAdminReleaseContext, 0>;
using UniqueCertStore = platform::NullOwner<HCERTSTORE, &CertCloseStore, 0>;
using UniqueCryptMessage = platform::NullOwner<HCRYPTMSG, &CryptMsgClose>;
using UniqueCertContext = platform::NullOwner<PCCERT_CONTEXT, &CertFreeCertificateContext>;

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
