// The hook sweep: every process named in the report, seven exports of system
// libraries checked in each, and with Clean the patched ones restored.
#pragma once
#include <vector>

#include "platform/owner.h"
#include "platform/process_wide.h"

// `clean` is the option Clean (0 or 1). Prints what it finds; returns nothing.
void SweepProcessHooks(int clean);

// The image path of `process` (opened with PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ, closed here) in the caller's 260-character buffer, with a
// leading "\??\" removed and a first component "\NAME\" shown as the value of
// the environment variable NAME. Returns the length read, 0 on failure.
DWORD GetProcessImagePath(platform::UniqueHandle process, char* path);

// The process ids of the sweep, kept until the run ends.
extern platform::ProcessWide<std::vector<DWORD>> g_HookSweepProcessIds;
