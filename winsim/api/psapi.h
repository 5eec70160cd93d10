// Process status functions: the process list, the modules of a process, their
// names and extents, and the file behind an address.
#pragma once
#include "winsim/api/base.h"

// An HMODULE from these functions holds the module's base address (for the
// 32-bit tool a 32-bit one, zero-extended into the pointer-sized handle).
struct MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
};
typedef MODULEINFO* LPMODULEINFO;

BOOL EnumProcesses(DWORD* processIds, DWORD cb, DWORD* bytesReturned);
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed);
// Only 64-bit Windows has it for the tool: look it up by name.
#define LIST_MODULES_DEFAULT 0x00
#define LIST_MODULES_32BIT 0x01
#define LIST_MODULES_64BIT 0x02
#define LIST_MODULES_ALL 0x03
BOOL EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed, DWORD filterFlag);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size);
BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb);
DWORD GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR fileName, DWORD size);
