// The Windows build calls the functions of platform/system_import_list.h
// through pointers that LoadSystemImports binds, so that the .exe's import
// table names none of their libraries. Product code keeps the plain names.
#pragma once
#ifdef _WIN32

namespace platform {
namespace imports {

#define KARVELON_SKIP_LIBRARY(name)
#define KARVELON_DECLARE_IMPORT(function, refused) extern decltype(&::function) function;
KARVELON_SYSTEM_IMPORTS(KARVELON_SKIP_LIBRARY, KARVELON_DECLARE_IMPORT)
#undef KARVELON_DECLARE_IMPORT
#undef KARVELON_SKIP_LIBRARY

}  // namespace imports
}  // namespace platform

#ifndef KARVELON_DEFINING_SYSTEM_IMPORTS
#define WinVerifyTrust ::platform::imports::WinVerifyTrust
#define CryptCATAdminAcquireContext ::platform::imports::CryptCATAdminAcquireContext
#define CryptCATAdminReleaseContext ::platform::imports::CryptCATAdminReleaseContext
#define CryptCATAdminCalcHashFromFileHandle ::platform::imports::CryptCATAdminCalcHashFromFileHandle
#define CryptCATAdminEnumCatalogFromHash ::platform::imports::CryptCATAdminEnumCatalogFromHash
#define CryptCATCatalogInfoFromContext ::platform::imports::CryptCATCatalogInfoFromContext
#define CryptCATAdminReleaseCatalogContext ::platform::imports::CryptCATAdminReleaseCatalogContext
#define CryptQueryObject ::platform::imports::CryptQueryObject
#define CryptMsgGetParam ::platform::imports::CryptMsgGetParam
#define CryptMsgClose ::platform::imports::CryptMsgClose
#define CertFindCertificateInStore ::platform::imports::CertFindCertificateInStore
#define CertGetNameStringW ::platform::imports::CertGetNameStringW
#define CertFreeCertificateContext ::platform::imports::CertFreeCertificateContext
#define CertCloseStore ::platform::imports::CertCloseStore
#endif

#endif
