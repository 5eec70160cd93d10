// The hook sweep: every process EnumProcesses returns is visited; each one
// that can be opened and read is named in the report and seven exports of
// system libraries are checked in it (a 64-bit one under WOW64 is only named
// in Debug.log and the summary); with Clean the patched ones are restored.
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
