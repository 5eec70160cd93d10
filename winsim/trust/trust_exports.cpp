// The trust and certificate functions as exports of their libraries, so the
// tool finds them when it loads wintrust.dll and crypt32.dll by path.
#include "winsim/processes/libraries.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

#define WINSIM_EXPORT(library, function) {library, #function, AsFarProc(&::function)}
const ExportRegistration kExports[] = {
    WINSIM_EXPORT(L"wintrust.dll", WinVerifyTrust),
    WINSIM_EXPORT(L"wintrust.dll", CryptCATAdminAcquireContext),
    WINSIM_EXPORT(L"wintrust.dll", CryptCATAdminReleaseContext),
    WINSIM_EXPORT(L"wintrust.dll", CryptCATAdminCalcHashFromFileHandle),
    WINSIM_EXPORT(L"wintrust.dll", CryptCATAdminEnumCatalogFromHash),
    WINSIM_EXPORT(L"wintrust.dll", CryptCATCatalogInfoFromContext),
    WINSIM_EXPORT(L"wintrust.dll", CryptCATAdminReleaseCatalogContext),
    WINSIM_EXPORT(L"crypt32.dll", CryptQueryObject),
    WINSIM_EXPORT(L"crypt32.dll", CryptMsgGetParam),
    WINSIM_EXPORT(L"crypt32.dll", CryptMsgClose),
    WINSIM_EXPORT(L"crypt32.dll", CertFindCertificateInStore),
    WINSIM_EXPORT(L"crypt32.dll", CertGetNameStringW),
    WINSIM_EXPORT(L"crypt32.dll", CertFreeCertificateContext),
    WINSIM_EXPORT(L"crypt32.dll", CertCloseStore),
};
#undef WINSIM_EXPORT

}  // namespace
}  // namespace winsim
