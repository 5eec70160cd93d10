// Reading another process (or the tool's own): its memory at addresses of
// its width, and where a WOW64 process keeps its 32-bit PEB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace platform {

typedef LONG(WINAPI* NtQueryInformationProcessFn)(HANDLE process, ULONG informationClass, PVOID information,
                                                   ULONG length, ULONG* returnLength);

// nullptr when ntdll does not export it.
NtQueryInformationProcessFn FindNtQueryInformationProcess();

// An address of a process as this build's pointer; false when it does not fit.
bool AsPointer(uint64_t address, const void*& pointer);

// What the system itself shows at an address of `process` (VirtualQueryEx):
// the memory's state (MEM_FREE, MEM_RESERVE, MEM_COMMIT), its type
// (MEM_IMAGE, MEM_PRIVATE, MEM_MAPPED; 0 when free) and the base of the
// allocation that holds it, and where the run of pages of the same kind
// that holds the address ends.
struct RemoteRegion {
  DWORD state = 0;
  DWORD type = 0;
  uint64_t allocationBase = 0;
  uint64_t end = 0;
};
// False when the system does not answer (or the address is not this build's).
bool QueryRemoteRegion(HANDLE process, uint64_t address, RemoteRegion& region);

// The name after the last backslash of the file mapped at an address of
// `process` (GetMappedFileNameW), the system's own account; empty when
// the memory maps no file or cannot be asked about.
std::wstring MappedFileBaseName(HANDLE process, uint64_t address);

// ReadProcessMemory at an address of `process`; true only when all `size`
// bytes were read (never for an address this build cannot name).
bool ReadRemote(HANDLE process, uint64_t address, void* buffer, size_t size);

// The 32-bit PEB that Windows names for a WOW64 process seen by the 64-bit
// build (ProcessWow64Information), when the query succeeds and names a
// 32-bit address other than 0. Wine answers 1 there: the caller's read of
// the PEB tells whether the address holds one.
bool QueryWow64Peb(NtQueryInformationProcessFn query, HANDLE process, uint32_t& peb32);

}  // namespace platform
