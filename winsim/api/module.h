// Libraries of the tool's own process: finding, loading and releasing them,
// and looking their functions up by name.
//
// An HMODULE holds the library's base address in the tool's process (a
// 32-bit one for the 32-bit tool). GetProcAddress gives a real host function
// for a function that winsim implements (it may be called through the
// pointer) and, for an export known only by its place in the image, the
// address base + RVA (not callable).
#pragma once
#include "winsim/api/base.h"

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

HMODULE GetModuleHandleW(LPCWSTR moduleName);
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// The library search order and the folder system libraries come from.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// 64-bit Windows' folder of 32-bit system libraries; 32-bit Windows fails
// with ERROR_CALL_NOT_IMPLEMENTED.
UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemWow64DirectoryA(LPSTR buffer, UINT size);
BOOL SetDllDirectoryW(LPCWSTR pathName);
