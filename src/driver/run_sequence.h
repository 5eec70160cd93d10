// The run from the command line to the exit code.
#pragma once

// Returns the process exit code: 0, or with ExitCodes=1 the outcome (driver/exit_code.h).
int RunSequence(int argc, wchar_t** argv);
