// The 32-bit start frames of a WOW64 system travel from the 32-bit tool to
// the 64-bit build it starts, in an environment variable the child inherits:
// a 64-bit program has no 32-bit thread of its own to learn them from.
//
// The text is one line of fields separated by single spaces, in one of two
// forms (addresses as "0x" and 8 lower-case hexadecimal digits, depths in
// decimal):
//   v1 table <from> <process-start return> <its depth> <start depth>
//                   <thread-start return> <its depth> <start depth>
//     the version table's frames; <from> is "base" (depths below the stack
//     base) or "top" (below the highest non-zero word);
//   v1 learned <return> <its depth> <start depth>
//     the frame learned from the calibration thread, below the stack base.
// Anything else is not understood.
#pragma once
#include <string>

#include "threads/start_frames.h"

// The variable's name.
extern const wchar_t kStartFramesVariable[];

// The 32-bit build, before it starts the 64-bit one and before its logs are
// open: learns this system's 32-bit start frames as a run does (version
// table, discovery, calibration) but prints nothing (its level-0 lines go
// to logs that are not open yet), and returns their text for the variable;
// empty when they are not known.
std::wstring LearnStartFramesToHandOver();

// The text of a rule for 32-bit threads; empty for frames not known.
std::wstring StartFrameText(const StartFrameRule& rule);
// The rule a text gives; false (and `rule` untouched) for anything but the
// forms above with a usable frame.
bool ParseStartFrameText(const std::wstring& text, StartFrameRule& rule);

// The 64-bit build's discovery: reads the variable, keeps the frames it
// names for 32-bit threads and logs them at level 0; 0 when it is missing
// or not understood (no 32-bit thread is then judged).
int TakeOverStartFrames();
// What TakeOverStartFrames kept; frames not known before it ran.
StartFrameRule HandedOverStartFrames();
