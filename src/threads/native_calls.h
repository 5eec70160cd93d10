// The thread queries that not every system exports, looked up by name, in
// the layouts of the tool's own width, and which file an address of the
// tool's own process lies in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/named_function.h"
#include "platform/remote_process.h"
#include "platform/win32.h"
#include "threads/remote_layouts.h"

typedef LONG(WINAPI* NtQueryInformationThreadFn)(HANDLE thread, ULONG informationClass, PVOID information,
                                                  ULONG length, ULONG* returnLength);

using platform::FunctionFrom;

// nullptr when ntdll does not export the function.
NtQueryInformationThreadFn FindNtQueryInformationThread();

// What ThreadBasicInformation (class 0) tells of a thread. The record has
// the tool's own width: the 64-bit build's ntdll gives the 64-bit one for
// every thread, a WOW64 one included (its 64-bit TEB).
struct ThreadBasics {
  uint64_t tebBaseAddress;
  uint64_t uniqueProcess;
};

// The thread queries through `query` (which may be nullptr: then they fail).
// ThreadBasicInformation; false when the status is not 0.
bool QueryThreadBasic(NtQueryInformationThreadFn query, HANDLE thread, ThreadBasics& basics);
// The start address the system reports (class 9,
// ThreadQuerySetWin32StartAddress, pointer-sized); false when the status is
// not 0, since a failed query leaves no address to judge by.
bool QueryStartAddress(NtQueryInformationThreadFn query, HANDLE thread, uint64_t& startAddress);

// True when the address lies, in the tool's own process, in a view of a file
// whose name after the last backslash is one of `names` (letter case aside).
bool InOwnFileNamed(uint64_t address, std::initializer_list<const wchar_t*> names);
// The same in another process, by the system's account of its memory.
bool InFileNamed(HANDLE process, uint64_t address, std::initializer_list<const wchar_t*> names);
