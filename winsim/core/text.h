// Letter case as Windows' object names treat it (ASCII letters only), for
// every part of the simulation that matches or orders names.
#pragma once
#include <string>

namespace winsim {

inline wchar_t FoldCase(wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? unit + (L'a' - L'A') : unit; }
inline wchar_t UpperCase(wchar_t unit) { return unit >= L'a' && unit <= L'z' ? unit - (L'a' - L'A') : unit; }

std::wstring Folded(const std::wstring& text);
bool EqualNoCase(const std::wstring& a, const std::wstring& b);
bool EqualNoCase(const wchar_t* a, const wchar_t* b);
// Orders by the folded (lower-case) text.
bool LessNoCase(const std::wstring& a, const std::wstring& b);
// Orders by the upper-case text, as the registry lists sub-keys.
bool LessUpperCase(const std::wstring& a, const std::wstring& b);

// The UTF-16LE bytes of text (each unit low byte first), optionally with a
// terminating zero unit: how files and registry values hold wide text.
std::string Utf16Le(const std::wstring& text, bool terminated = false);

// ASCII text for failure messages and leak reports; other units become '?'.
std::string NarrowForReport(const std::wstring& text);

}  // namespace winsim
