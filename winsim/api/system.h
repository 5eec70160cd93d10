// The system's version, metrics, native processor and WOW64 state.
#pragma once
#include "winsim/api/base.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

#define SM_SERVERR2 89

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9

// The 276-byte record on Windows (UTF-16 units of two bytes there); the
// caller's dwOSVersionInfoSize says which of the two records it passes.
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

// The 284-byte record on Windows.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
typedef OSVERSIONINFOEXW* LPOSVERSIONINFOEXW;

// Windows' values of dwOSVersionInfoSize for the two records.
#define WINSIM_OSVERSIONINFOW_SIZE 276
#define WINSIM_OSVERSIONINFOEXW_SIZE 284

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;

// Takes an OSVERSIONINFOW or (by its size field) an OSVERSIONINFOEXW.
BOOL GetVersionExW(LPOSVERSIONINFOW versionInformation);
int GetSystemMetrics(int index);
// kernel32 exports that older systems lack: look them up by name.
void GetNativeSystemInfo(LPSYSTEM_INFO systemInfo);
BOOL IsWow64Process(HANDLE process, PBOOL wow64Process);
