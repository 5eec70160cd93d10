// On 64-bit Windows the scan belongs to the 64-bit build: a 32-bit program
// cannot read the 64-bit service hosts. The 32-bit tool then only starts
// KarvelonRemover64.exe from its own folder and passes its exit code on.
#pragma once
#include "platform/win32.h"

struct Build64Start {
  bool tried = false;           // the tool runs under WOW64 and tried to start it
  DWORD error = 0;              // why it could not be started
  wchar_t path[MAX_PATH] = {};  // the 64-bit build's full path, as tried
  DWORD exitCode = 0;           // the 64-bit build's, when it ran
};

// The 32-bit build under WOW64: learns the 32-bit start frames, hands them
// over in the environment, starts the 64-bit build with the same command
// line, console, standard handles and working folder, and waits for it.
// True when it ran (its exit code in `start`); false when this build runs
// the scan itself: not under WOW64, or `start` says why it was not started.
// With `silent`, the console is left as soon as the 64-bit build has it.
bool RunBuild64(Build64Start& start, bool silent);

// The run's account of a 64-bit build that could not be started: a line on
// every output, and its path and the error in Debug.log. Nothing when none
// was tried.
void ReportBuild64NotStarted(const Build64Start& start);
