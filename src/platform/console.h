// Console output as a narrow text stream writes it: one byte per UTF-16 unit
// ("?" above 255) and CR LF for each line feed, on the standard output handle.
#pragma once
#include <cstddef>

namespace platform {

void WriteConsoleText(const wchar_t* text, size_t length);
void WriteConsoleText(const wchar_t* text);

// Detaches the process from its console; console text then goes nowhere.
// The old standard handle values are not written to again: once the console
// is gone they may name other objects, such as a log file opened later.
void DetachFromConsole();

}  // namespace platform
