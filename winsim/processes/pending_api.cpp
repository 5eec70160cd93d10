// Functions declared for the process model that are not simulated yet.
#include "winsim/core/machine.h"
#include "winsim/win32.h"

#define WINSIM_PENDING(name) winsim::Unmodeled(name " (not simulated yet)")

BOOL ReadProcessMemory(HANDLE, LPCVOID, LPVOID, SIZE_T, SIZE_T*) { WINSIM_PENDING("ReadProcessMemory"); }
BOOL WriteProcessMemory(HANDLE, LPVOID, LPCVOID, SIZE_T, SIZE_T*) { WINSIM_PENDING("WriteProcessMemory"); }
BOOL VirtualProtectEx(HANDLE, LPVOID, SIZE_T, DWORD, PDWORD) { WINSIM_PENDING("VirtualProtectEx"); }
SIZE_T VirtualQueryEx(HANDLE, LPCVOID, PMEMORY_BASIC_INFORMATION, SIZE_T) { WINSIM_PENDING("VirtualQueryEx"); }
LPVOID VirtualAlloc(LPVOID, SIZE_T, DWORD, DWORD) { WINSIM_PENDING("VirtualAlloc"); }
BOOL VirtualFree(LPVOID, SIZE_T, DWORD) { WINSIM_PENDING("VirtualFree"); }
BOOL VirtualProtect(LPVOID, SIZE_T, DWORD, PDWORD) { WINSIM_PENDING("VirtualProtect"); }
BOOL EnumProcesses(DWORD*, DWORD, DWORD*) { WINSIM_PENDING("EnumProcesses"); }
BOOL EnumProcessModules(HANDLE, HMODULE*, DWORD, LPDWORD) { WINSIM_PENDING("EnumProcessModules"); }
DWORD GetModuleFileNameExW(HANDLE, HMODULE, LPWSTR, DWORD) { WINSIM_PENDING("GetModuleFileNameExW"); }
DWORD GetModuleFileNameExA(HANDLE, HMODULE, LPSTR, DWORD) { WINSIM_PENDING("GetModuleFileNameExA"); }
DWORD GetModuleBaseNameW(HANDLE, HMODULE, LPWSTR, DWORD) { WINSIM_PENDING("GetModuleBaseNameW"); }
BOOL GetModuleInformation(HANDLE, HMODULE, LPMODULEINFO, DWORD) { WINSIM_PENDING("GetModuleInformation"); }
DWORD GetMappedFileNameW(HANDLE, LPVOID, LPWSTR, DWORD) { WINSIM_PENDING("GetMappedFileNameW"); }
HANDLE CreateToolhelp32Snapshot(DWORD, DWORD) { WINSIM_PENDING("CreateToolhelp32Snapshot"); }
BOOL Thread32First(HANDLE, LPTHREADENTRY32) { WINSIM_PENDING("Thread32First"); }
BOOL Thread32Next(HANDLE, LPTHREADENTRY32) { WINSIM_PENDING("Thread32Next"); }
BOOL Process32FirstW(HANDLE, LPPROCESSENTRY32W) { WINSIM_PENDING("Process32FirstW"); }
BOOL Process32NextW(HANDLE, LPPROCESSENTRY32W) { WINSIM_PENDING("Process32NextW"); }
HMODULE GetModuleHandleW(LPCWSTR) { WINSIM_PENDING("GetModuleHandleW"); }
HMODULE LoadLibraryW(LPCWSTR) { WINSIM_PENDING("LoadLibraryW"); }
HMODULE LoadLibraryExW(LPCWSTR, HANDLE, DWORD) { WINSIM_PENDING("LoadLibraryExW"); }
FARPROC GetProcAddress(HMODULE, LPCSTR) { WINSIM_PENDING("GetProcAddress"); }
BOOL FreeLibrary(HMODULE) { WINSIM_PENDING("FreeLibrary"); }
DWORD GetLongPathNameW(LPCWSTR, LPWSTR, DWORD) { WINSIM_PENDING("GetLongPathNameW"); }
