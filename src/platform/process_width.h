// The two builds and the two kinds of process on 64-bit Windows. Which
// layout a record of another process has is decided here, by the process,
// once: a 32-bit build reads only 32-bit processes, the 64-bit build reads
// native ones and, through their 32-bit view, the WOW64 ones.
#pragma once
#include "platform/win32.h"

namespace platform {

// Whether this is the 64-bit build (KarvelonRemover64.exe). The host build
// over winsim is the 32-bit tool unless KARVELON_TOOL_64BIT is defined: then
// winsim models the 64-bit tool on 64-bit Windows.
#if defined(_WIN64) || defined(KARVELON_TOOL_64BIT)
constexpr bool kBuild64Bit = true;
#else
constexpr bool kBuild64Bit = false;
#endif

// "x86" or "x64", as the run record names the build.
inline const char* BuildName() { return kBuild64Bit ? "x64" : "x86"; }

enum class ProcessWidth {
  kUnknown,  // the 64-bit build could not ask: nothing of it is read
  k32Bit,    // a process of 32-bit Windows, or a WOW64 one
  k64Bit,    // a native process of 64-bit Windows
};

// The width of the tool's own process, and of the processes a build reads
// without asking.
constexpr ProcessWidth kToolWidth = kBuild64Bit ? ProcessWidth::k64Bit : ProcessWidth::k32Bit;

// The width of `process` (opened with at least PROCESS_QUERY_INFORMATION).
// The 32-bit build takes a process whose query fails for a 32-bit one, as
// it always has; the 64-bit build calls it unknown.
ProcessWidth WidthOfProcess(HANDLE process);

// Whether this build reads the records of a process of that width.
inline bool BuildReads(ProcessWidth width) {
  return width == ProcessWidth::k32Bit || (kBuild64Bit && width == ProcessWidth::k64Bit);
}

// Whether the 64-bit build sees `width` through the WOW64 view: its 32-bit
// PEB, TEBs, modules and stacks.
inline bool ReadThroughWow64(ProcessWidth width) { return kBuild64Bit && width == ProcessWidth::k32Bit; }

// The modules of a process in its own width: EnumProcessModules, or for a
// WOW64 process seen by the 64-bit build EnumProcessModulesEx with
// LIST_MODULES_32BIT, looked up by name. Where the system lacks it (Windows
// XP x64) it fails with ERROR_PROC_NOT_FOUND.
BOOL EnumModulesOfWidth(HANDLE process, ProcessWidth width, HMODULE* modules, DWORD bytes, DWORD* needed);

}  // namespace platform
