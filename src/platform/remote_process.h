// Reading another process (or the tool's own): its memory at addresses of
// its width, and where a WOW64 process keeps its 32-bit PEB.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace platform {

typedef LONG(WINAPI* NtQueryInformationProcessFn)(HANDLE process, ULONG informationClass, PVOID information,
                                                   ULONG length, ULONG* returnLength);

// nullptr when ntdll does not export it.
NtQueryInformationProcessFn FindNtQueryInformationProcess();

// An address of a process as this build's pointer; false when it does not fit.
bool AsPointer(uint64_t address, const void*& pointer);

// ReadProcessMemory at an address of `process`; true only when all `size`
// bytes were read (never for an address this build cannot name).
bool ReadRemote(HANDLE process, uint64_t address, void* buffer, size_t size);

// The 32-bit PEB that Windows names for a WOW64 process seen by the 64-bit
// build (ProcessWow64Information), when the query succeeds and names a
// 32-bit address other than 0. Wine answers 1 there: the caller's read of
// the PEB tells whether the address holds one.
bool QueryWow64Peb(NtQueryInformationProcessFn query, HANDLE process, uint32_t& peb32);

}  // namespace platform
