// Learning where the system puts a new thread's start frame, from a thread
// of the tool's own whose start routine it knows, in the tool's own width.
// Used where the version table gives no usable reference, and by the 64-bit
// build for 64-bit threads: every thread of a system starts through the
// same frame, so the layout of one holds for all.
#pragma once
#include <cstdint>

// A learned layout, counted in words below the stack base.
struct LearnedStartFrames {
  uint64_t returnAddress;  // the system's return address in the frame
  int32_t returnDepth;     // where it lies
  int32_t startDepth;      // where the thread's start address lies
};

// Runs the calibration thread, waits for it at most 3000 ms and, when it
// found both depths, logs them; 1 when a layout was learned.
int LearnStartFrames();

// The layout learned in this run; nullptr when none was.
const LearnedStartFrames* GetLearnedStartFrames();
