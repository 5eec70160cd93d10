// On 64-bit Windows the scan belongs to the 64-bit build: a 32-bit program
// cannot read the 64-bit service hosts. The 32-bit tool then only starts
// KarvelonRemover64.exe from its own folder, when that file is this
// release's 64-bit build, and passes its exit code on when the build's run
// record is this run's.
#pragma once
#include <string>

#include "platform/win32.h"

struct Build64Start {
  bool tried = false;           // the tool runs under WOW64 and tried to start it
  DWORD error = 0;              // why it could not be started
  std::wstring notOfThisRelease;  // why the file beside the tool was not started
  wchar_t path[MAX_PATH] = {};  // the 64-bit build's full path, as tried
  DWORD exitCode = 0;           // the launcher's, when the 64-bit build ran
  // This run's id: handed over by a launcher, or made here (and handed on).
  std::wstring runId;
  bool launched = false;  // under WOW64, started by a launcher: it starts nothing
};

// The 32-bit build under WOW64: checks the 64-bit build's file (held open
// against writes and deletion from the check to the end), learns the 32-bit
// start frames, hands them and the run id over in the environment, starts
// the 64-bit build with the same command line, console, standard handles
// and working folder, and waits for it. True when it ran (the exit code to
// end with in `start`); false when this build runs the scan itself: not
// under WOW64, started by a launcher, or `start` says why it was not
// started. With `silent`, the console is left as soon as the 64-bit build
// has it. Sets `start.runId` on every path.
bool RunBuild64(Build64Start& start, bool silent);

// The run's account of a 64-bit build that was not started: a line on every
// output (a warning when the file is not of this release), and its path and
// the error in Debug.log. Nothing when none was tried.
void ReportBuild64NotStarted(const Build64Start& start);
