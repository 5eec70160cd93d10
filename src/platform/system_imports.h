// The Windows build calls the functions of platform/system_import_list.h
// through pointers that LoadSystemImports binds, so that the .exe's import
// table names none of their libraries. Product code keeps the plain names.
#pragma once
#ifdef _WIN32

namespace platform {
namespace imports {

// The bound address of each function, set by LoadSystemImports.
#define KARVELON_SKIP_LIBRARY(name)
#define KARVELON_DECLARE_IMPORT(function, refused) extern decltype(&::function) function;
KARVELON_SYSTEM_IMPORTS(KARVELON_SKIP_LIBRARY, KARVELON_DECLARE_IMPORT)
#undef KARVELON_DECLARE_IMPORT
#undef KARVELON_SKIP_LIBRARY

// A real function for each bound address, so that product code can take a
// function's address as a constant (owner types do) as well as call it.
template <class Function, Function* Bound>
struct Forward;
template <class R, class... A, R(WINAPI** Bound)(A...)>
struct Forward<R(WINAPI*)(A...), Bound> {
  static R WINAPI Call(A... arguments) { return (*Bound)(arguments...); }
};

}  // namespace imports
}  // namespace platform

#define KARVELON_FORWARD(function) \
  (::platform::imports::Forward<decltype(::platform::imports::function), &::platform::imports::function>::Call)

#ifndef KARVELON_DEFINING_SYSTEM_IMPORTS
#define WinVerifyTrust KARVELON_FORWARD(WinVerifyTrust)
#define CryptCATAdminAcquireContext KARVELON_FORWARD(CryptCATAdminAcquireContext)
#define CryptCATAdminReleaseContext KARVELON_FORWARD(CryptCATAdminReleaseContext)
#define CryptCATAdminCalcHashFromFileHandle KARVELON_FORWARD(CryptCATAdminCalcHashFromFileHandle)
#define CryptCATAdminEnumCatalogFromHash KARVELON_FORWARD(CryptCATAdminEnumCatalogFromHash)
#define CryptCATCatalogInfoFromContext KARVELON_FORWARD(CryptCATCatalogInfoFromContext)
#define CryptCATAdminReleaseCatalogContext KARVELON_FORWARD(CryptCATAdminReleaseCatalogContext)
#define CryptQueryObject KARVELON_FORWARD(CryptQueryObject)
#define CryptMsgGetParam KARVELON_FORWARD(CryptMsgGetParam)
#define CryptMsgClose KARVELON_FORWARD(CryptMsgClose)
#define CertFindCertificateInStore KARVELON_FORWARD(CertFindCertificateInStore)
#define CertGetNameStringW KARVELON_FORWARD(CertGetNameStringW)
#define CertFreeCertificateContext KARVELON_FORWARD(CertFreeCertificateContext)
#define CertCloseStore KARVELON_FORWARD(CertCloseStore)
#define EnumProcesses KARVELON_FORWARD(EnumProcesses)
#define EnumProcessModules KARVELON_FORWARD(EnumProcessModules)
#define GetModuleFileNameExW KARVELON_FORWARD(GetModuleFileNameExW)
#define GetModuleFileNameExA KARVELON_FORWARD(GetModuleFileNameExA)
#define GetModuleBaseNameW KARVELON_FORWARD(GetModuleBaseNameW)
#define GetModuleInformation KARVELON_FORWARD(GetModuleInformation)
#define GetMappedFileNameW KARVELON_FORWARD(GetMappedFileNameW)
#define GetSystemMetrics KARVELON_FORWARD(GetSystemMetrics)
#endif

#endif
