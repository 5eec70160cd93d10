// The ntdll queries that not every system exports, looked up by name, and
// reads of 32-bit addresses in a process (the tool's own included).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/named_function.h"
#include "platform/win32.h"
#include "threads/remote_layouts.h"

typedef LONG(WINAPI* NtQueryInformationThreadFn)(HANDLE thread, ULONG informationClass, PVOID information,
                                                  ULONG length, ULONG* returnLength);
typedef LONG(WINAPI* NtQueryInformationProcessFn)(HANDLE process, ULONG informationClass, PVOID information,
                                                   ULONG length, ULONG* returnLength);

using platform::FunctionFrom;

// nullptr when ntdll does not export the function.
NtQueryInformationThreadFn FindNtQueryInformationThread();
NtQueryInformationProcessFn FindNtQueryInformationProcess();

// The thread queries through `query` (which may be nullptr: then they fail).
// ThreadBasicInformation (class 0); false when the status is not 0.
bool QueryThreadBasic(NtQueryInformationThreadFn query, HANDLE thread, ThreadBasicInformation32& basic);
// The start address the system reports (class 9,
// ThreadQuerySetWin32StartAddress); false when the status is not 0, since a
// failed query leaves no address to judge by.
bool QueryStartAddress(NtQueryInformationThreadFn query, HANDLE thread, uint32_t& startAddress);
// The stack base of a thread: its ThreadBasicInformation names the thread
// information block, whose second word is read from `process`. False when
// the query is missing or fails, or the block cannot be read.
bool QueryStackBase(NtQueryInformationThreadFn query, HANDLE thread, HANDLE process, uint32_t& stackBase);

// ReadProcessMemory at a 32-bit address; true only when all `size` bytes were read.
bool ReadRemote(HANDLE process, uint32_t address, void* buffer, size_t size);

// True when the address lies, in the tool's own process, in a view of a file
// whose name after the last backslash is one of `names` (letter case aside).
bool InOwnFileNamed(uint32_t address, std::initializer_list<const wchar_t*> names);
