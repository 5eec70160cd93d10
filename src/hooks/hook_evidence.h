// What a patched entry looked like when the sweep found it: the five bytes
// in memory, the five the library file holds there, and where a jump or
// call at the entry leads. The record and Debug.log keep it, so that a hook
// stays known after it is restored.
#pragma once
#include <cstdint>
#include <string>

#include "log/run_summary.h"
#include "platform/win32.h"

// Fills `evidence` for the entry at `address` of `process` (PROCESS_VM_READ,
// PROCESS_QUERY_INFORMATION). Reads E9 rel32, E8 rel32, EB rel8 and FF 25
// (the pointer read from the process: at an absolute address in a 32-bit
// process, relative to the next instruction in a 64-bit one).
void TakeHookEvidence(RunSummary::HookEvidence& evidence, HANDLE process, bool process64Bit, uint64_t address,
                      const BYTE* fileBytes, const BYTE* foundBytes);

// Writes the evidence to Debug.log (level 0), before anything is restored.
void LogHookEvidence(uint32_t processId, const wchar_t* exportName, const RunSummary::HookEvidence& evidence);
