// The 32-bit start frames of a WOW64 system travel from the 32-bit tool to
// the 64-bit build it starts, in an environment variable the child inherits:
// a 64-bit program has no 32-bit thread of its own to learn them from.
#pragma once
#include <string>

// The variable's name.
extern const wchar_t kStartFramesVariable[];

// The 32-bit build, before it starts the 64-bit one: learns this system's
// 32-bit start frames as a run does (version table, discovery, calibration)
// but writes nothing to the console or the logs, and returns their text for
// the variable; empty when they are not known.
std::wstring LearnStartFramesToHandOver();
