// Every library the tool calls beyond kernel32, advapi32 and msvcrt (user32
// too: its own imports would be searched beside the .exe), each followed by the
// functions it takes from it and the value each returns when it is refused.
// A new function here also needs its line in platform/system_imports.h.
#pragma once

// Libraries that those system libraries load later by bare name (the trust
// calls and the service manager's calls, as measured), searched from the
// .exe's folder first where the system keeps no list of known libraries.
// Each is loaded here by full path, before the libraries above, and held for
// the whole run, so that the later load by name finds it already there.
#define KARVELON_PULLED_IN_LIBRARIES(LIBRARY) \
  LIBRARY(L"dbghelp.dll")                     \
  LIBRARY(L"imagehlp.dll")                    \
  LIBRARY(L"rpcrt4.dll")

#define KARVELON_SYSTEM_IMPORTS(LIBRARY, FUNCTION)                  \
  LIBRARY(L"wintrust.dll")                                          \
  FUNCTION(WinVerifyTrust, TRUST_E_PROVIDER_UNKNOWN)                \
  FUNCTION(CryptCATAdminAcquireContext, FALSE)                      \
  FUNCTION(CryptCATAdminReleaseContext, FALSE)                      \
  FUNCTION(CryptCATAdminCalcHashFromFileHandle, FALSE)              \
  FUNCTION(CryptCATAdminEnumCatalogFromHash, nullptr)               \
  FUNCTION(CryptCATCatalogInfoFromContext, FALSE)                   \
  FUNCTION(CryptCATAdminReleaseCatalogContext, FALSE)               \
  LIBRARY(L"crypt32.dll")                                           \
  FUNCTION(CryptQueryObject, FALSE)                                 \
  FUNCTION(CryptMsgGetParam, FALSE)                                 \
  FUNCTION(CryptMsgClose, FALSE)                                    \
  FUNCTION(CertFindCertificateInStore, nullptr)                     \
  FUNCTION(CertGetNameStringW, 0)                                   \
  FUNCTION(CertFreeCertificateContext, FALSE)                       \
  FUNCTION(CertCloseStore, FALSE)                                   \
  LIBRARY(L"psapi.dll")                                             \
  FUNCTION(EnumProcesses, FALSE)                                    \
  FUNCTION(EnumProcessModules, FALSE)                               \
  FUNCTION(GetModuleFileNameExW, 0)                                 \
  FUNCTION(GetModuleFileNameExA, 0)                                 \
  FUNCTION(GetModuleBaseNameW, 0)                                   \
  FUNCTION(GetModuleInformation, FALSE)                             \
  FUNCTION(GetMappedFileNameW, 0)                                   \
  LIBRARY(L"user32.dll")                                            \
  FUNCTION(GetSystemMetrics, 0)
