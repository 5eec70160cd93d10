// Process status functions: the process list, the modules of a process, their
// names and extents, and the file behind an address.
#pragma once
#include "winsim/api/base.h"

// An HMODULE from these functions holds the module's 32-bit base address (on
// a 64-bit host zero-extended into the pointer-sized handle).
struct MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
};
typedef MODULEINFO* LPMODULEINFO;

BOOL EnumProcesses(DWORD* processIds, DWORD cb, DWORD* bytesReturned);
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size);
BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb);
DWORD GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR fileName, DWORD size);
