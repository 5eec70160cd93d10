// Finding the worm's threads: a regular start frame at the top of the
// stack whose start address lies outside every module of the process.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/process_wide.h"
#include "platform/win32.h"
#include "threads/native_calls.h"
#include "threads/process_info.h"
#include "threads/start_frames.h"

// Ids of the worm threads found, in order; a thread found twice is listed twice.
extern platform::ProcessWide<std::vector<uint32_t>> g_WormThreadList;

// What the scan saw of a thread it listed. Ids are handed out again once a
// thread ends, so termination checks that the thread it opens is this one.
struct WormThreadFinding {
  uint32_t threadId;
  uint32_t processId;
  uint64_t startAddress;  // an address of the process's width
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
// warnings that say why (the processes warning, the start-frames warning)
// and returns 0; else returns 1.
int EndWormThreadScan();

// What the scan saw of the listed thread with this id; nullptr when none.
const WormThreadFinding* FindWormThreadFinding(uint32_t threadId);

// Lists a worm thread that CProcessInfo::ScanThreads found in the process
// of that image path: in g_WormThreadList, with what its termination
// checks, in Summary.json, and in the found message.
void ListWormThread(const WormThreadFinding& finding, const wchar_t* imagePath);

// NtQueryInformationThread for the thread scan, looked up once per run;
// nullptr when ntdll does not export it.
NtQueryInformationThreadFn WormScanQuery();

// What reading one thread's stack gave.
struct StackReading {
  enum Outcome {
    kRead,          // copied, dumped, and looked at for a start frame
    kNoStackBase,   // its information block cannot be read
    kNoRegisters,   // its context cannot be read
    kOutsideStack,  // its stack pointer lies above its stack base
    kBaseNotStackEnd,  // the system does not show its stack ending at that base, the pointer inside
    kNoStack,       // its stack cannot be copied
  };
  Outcome outcome = kRead;
  uint64_t stackPointer = 0;  // from kOutsideStack on
  uint64_t stackBase = 0;
  bool frameFound = false;    // kRead: the rule's start frame lies at its top
  uint64_t startAddress = 0;  // that frame's start address
};

// Reads the thread's stack in the words of its process's width, dumps it,
// and looks for a start frame of `rule` at its top.
StackReading InspectThreadStack(HANDLE thread, CProcessInfo& process, DWORD threadId, const StartFrameRule& rule);

// What ScanThreads tells the scan of a process it had to judge, each making
// the scan incomplete: one of its threads could not be read; the start
// frames do not hold for it (so none of its threads was judged).
void NoteThreadUnread();
void NoteStartFramesUnknownForProcess();

// Writes the stack copy (words of the process's width) to Debug.log, one
// line per word, in 16 hexadecimal digits for a 64-bit process, else 8;
// returns 1.
int DumpThreadStack(const CProcessInfo& process, DWORD threadId, uint64_t stackPointer, const uint64_t* stack,
                    uint64_t stackBase);
