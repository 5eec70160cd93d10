// Finding the worm's threads: a regular start frame at the top of the
// stack whose start address lies outside every module of the process.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/process_wide.h"
#include "platform/win32.h"
#include "threads/native_calls.h"
#include "threads/process_info.h"

// Ids of the worm threads found, in order; a thread found twice is listed twice.
extern platform::ProcessWide<std::vector<uint32_t>> g_WormThreadList;

// What the scan saw of a thread it listed. Ids are handed out again once a
// thread ends, so termination checks that the thread it opens is this one.
struct WormThreadFinding {
  uint32_t threadId;
  uint32_t processId;
  uint32_t startAddress;
};

// Begins a run's thread scan, once the thread snapshot is taken: empties
// g_WormThreadList and what the scan keeps beside it.
void BeginWormThreadScan();

// Scans the threads of every process the pair selects (either string may be
// empty); 1 when this call found a worm thread. A process is judged only
// with its whole module list; one the pair selects, or would select but for
// what could not be read of it, makes the scan incomplete when it cannot be
// read, and so does a process list that cannot be taken.
int FindWormThreads(const wchar_t* fragment, const wchar_t* name);

// Ends the scan after its last pair: when it was incomplete, prints the
// warning that says so and returns 0; else returns 1.
int EndWormThreadScan();

// What the scan saw of the listed thread with this id; nullptr when none.
const WormThreadFinding* FindWormThreadFinding(uint32_t threadId);

// Lists a worm thread that CProcessInfo::ScanThreads found: in
// g_WormThreadList, with what its termination checks, in Summary.json, and
// in the found message.
void ListWormThread(const WormThreadFinding& finding);

// NtQueryInformationThread for the thread scan, looked up once per run;
// nullptr when ntdll does not export it.
NtQueryInformationThreadFn WormScanQuery();

// Reads the thread's stack, dumps it, and looks for a start frame at its
// top; 1 with `startAddress` set when one was recognised.
int InspectThreadStack(uint32_t& startAddress, HANDLE thread, CProcessInfo& process, DWORD threadId);

// Writes the stack copy to Debug.log, one line per word; returns 1.
int DumpThreadStack(const CProcessInfo& process, DWORD threadId, uint32_t stackPointer, const uint32_t* stack,
                    uint32_t stackBase);
