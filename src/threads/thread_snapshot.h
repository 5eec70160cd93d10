// The system-wide list of threads, taken once before the thread scan.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/process_wide.h"

struct ThreadEntry {
  uint32_t ownerProcessId;
  uint32_t threadId;
};

extern platform::ProcessWide<std::vector<ThreadEntry>> g_ThreadSnapshot;

// Replaces g_ThreadSnapshot with the threads running now, in the system's
// order; 0 (the list unchanged) when no snapshot could be taken.
int TakeThreadSnapshot();
