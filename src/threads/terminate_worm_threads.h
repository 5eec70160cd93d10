// Ending the worm threads that the scan listed.
#pragma once

// Terminates every thread of g_WormThreadList, at time-critical priority
// for the walk; the list stays as it is. Returns 1.
int TerminateWormThreads();
