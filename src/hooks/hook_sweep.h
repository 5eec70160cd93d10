// The hook sweep: every process EnumProcesses returns is visited; each one
// that can be opened and read is named in the report and seven exports of
// system libraries are checked in it, in its own width: the 64-bit build
// reads 64-bit processes and the 32-bit view of WOW64 ones, the 32-bit build
// 32-bit ones. A process the build cannot read (a 64-bit one seen by the
// 32-bit build, one whose width cannot be told) is only named in Debug.log
// and the summary. With Clean the patched exports are restored.
#pragma once
#include <vector>

#include "platform/owner.h"
#include "platform/process_wide.h"

// `clean` is the option Clean (0 or 1). Prints what it finds; returns nothing.
// A process's modules are listed once per visit, and each library file is
// read once per run; a restore reads afresh what it acts on.
void SweepProcessHooks(int clean);

// The image path of `process` (opened with PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ, closed here) in the caller's 260-character buffer, with a
// leading "\??\" removed and a first component "\NAME\" shown as the value of
// the environment variable NAME. Returns the length read, 0 on failure.
DWORD GetProcessImagePath(platform::UniqueHandle process, char* path);

// The process ids of the sweep, kept until the run ends.
extern platform::ProcessWide<std::vector<DWORD>> g_HookSweepProcessIds;
