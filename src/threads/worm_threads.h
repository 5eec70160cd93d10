// Finding the worm's threads: a regular start frame at the top of the
// stack whose start address lies outside every module of the process.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/process_wide.h"
#include "platform/win32.h"
#include "threads/process_info.h"

// Ids of the worm threads found, in order; a thread found twice is listed twice.
extern platform::ProcessWide<std::vector<uint32_t>> g_WormThreadList;

// Scans the threads of every process the pair selects (either string may be
// empty); 1 when this call found a worm thread.
int FindWormThreads(const wchar_t* fragment, const wchar_t* name);

// Reads the thread's stack, dumps it, and looks for a start frame at its
// top; 1 with `startAddress` set when one was recognised.
int InspectThreadStack(uint32_t& startAddress, HANDLE thread, CProcessInfo& process, DWORD threadId);

// Writes the stack copy to Debug.log, one line per word; returns 1.
int DumpThreadStack(const CProcessInfo& process, DWORD threadId, uint32_t stackPointer, const uint32_t* stack,
                    uint32_t stackBase);
