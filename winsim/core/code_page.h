// The machine's ANSI code page (1252) for the simulated ANSI functions.
#pragma once
#include <string>

namespace winsim {

const unsigned kAnsiCodePage = 1252;

// Every byte has a UTF-16 unit in 1252 (the five unassigned ones map to the
// control units of the same value, as Windows maps them).
std::wstring WideFromAnsi(const std::string& text);
// The 1252 byte of each unit. Windows would best-fit units that 1252 lacks
// ('\u0100' to 'A'); that table is not modelled, so such a unit is Unmodeled.
std::string AnsiFromWide(const std::wstring& text);

}  // namespace winsim
