// The run from the command line to the exit code.
#pragma once

// Returns the process exit code (always 0).
int RunSequence(int argc, wchar_t** argv);
