// Learning the system's thread-start return addresses from the tool's own
// stacks: the main thread's, and on systems before Vista a probe thread's.
#pragma once
#include "platform/win32.h"

// Mode 1 sets the process-start reference, any other mode the thread-start
// reference. Shaped as a thread routine so that it can run as the probe
// thread; returns 0.
DWORD WINAPI FindStartRoutine(LPVOID mode);

// Finds the start frames as the run's start-up does, without a warning; 1
// when they are known. The 32-bit build runs mode 1 here, then, where the
// version's row says so (systems before Vista), mode 2 on a probe thread
// waited for at most 3000 ms (a value it writes after that wait is
// ignored); where that gives no usable reference (version code 0, or no
// thread-start reference) it learns the layout from a thread of its own
// (learn_start_frames.h). The 64-bit build takes over the 32-bit frames
// handed to it (start_frame_hand_over.h) and learns its own 64-bit frame;
// it knows the frames only when it has both.
int FindStartFrames();

// The discovery of the run's start-up: FindStartFrames, and when the frames
// are not known the warning that says so, and 0. Else 1.
int DiscoverStartFrames();

// The warning that the start frames are not known, printed once in a run
// however often it is found (at start-up, and for each process the frames
// do not hold for).
void WarnStartFramesUnknown();
