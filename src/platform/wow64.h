// 64-bit Windows seen from this 32-bit tool. Under WOW64 a native 64-bit
// process keeps its PEB, TEBs, modules and stacks where a 32-bit reader
// cannot follow them: what the tool reads of one is no evidence.
#pragma once
#include "platform/win32.h"

namespace platform {

// IsWow64Process on `process`, looked up by name; false when the function is
// absent (systems before XP SP2) or the query fails.
bool QueryWow64(HANDLE process, bool* wow64);

// True when the tool itself runs under WOW64 (a 64-bit Windows).
bool ToolRunsUnderWow64();

// True when the tool runs under WOW64 and `process` (opened with at least
// PROCESS_QUERY_INFORMATION) does not: a native 64-bit process. False on
// 32-bit Windows, where IsWow64Process is absent, or when the query fails.
bool IsNative64BitProcess(HANDLE process);

}  // namespace platform
