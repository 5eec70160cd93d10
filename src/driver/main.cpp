#include "driver/run_sequence.h"

int wmain(int argc, wchar_t** argv) { return RunSequence(argc, argv); }
