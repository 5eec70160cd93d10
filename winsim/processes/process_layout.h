// Lays out a new process's memory, modules and main thread, and the threads
// added to it (process_layout.cpp).
#pragma once
#include "winsim/processes/processes.h"

namespace winsim {

// As processes.h describes it for a process of that kind.
void LayOutProcess(Process& process, Processes& processes, ProcessKind kind);

// Adds a thread as Process::AddThread does, but with the id given: Windows
// hands a thread's id out again once the thread has ended, and a test makes
// that happen with this. The id must be held by no process and by no thread
// still running.
Thread& AddThreadWithId(Process& process, uint32_t id, uint64_t startAddress, uint32_t stackSize = 0x4000);

}  // namespace winsim
