// Ending the worm threads that the scan listed.
#pragma once

// Terminates every thread of g_WormThreadList that is still the thread the
// scan found (its process and start address), at time-critical priority for
// the walk; the list stays as it is. Returns 1.
int TerminateWormThreads();
