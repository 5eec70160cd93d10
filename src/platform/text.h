// Small text helpers shared by every folder: ASCII-only case folding, cut
// copies into fixed buffers.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Folds 'A'..'Z' only, as the C locale does.
inline wchar_t AsciiLower(wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? unit + (L'a' - L'A') : unit; }
void AsciiLowerInPlace(wchar_t* text);
// Unit-by-unit comparison with ASCII folding; like wcsicmp in the C locale.
int AsciiCompareNoCase(const wchar_t* a, const wchar_t* b);
bool AsciiEqualNoCase(const wchar_t* a, const wchar_t* b);
// The same for narrow (ANSI) text: bytes outside 'A'..'Z' compare as they are.
bool AsciiEqualNoCase(const char* a, const char* b);

// Length up to the first zero unit.
size_t TextLength(const wchar_t* text);
// Copies at most `limit` units of `source` into `dest` and always terminates
// it; `dest` must hold limit + 1 units. Returns the number copied.
size_t CopyCut(wchar_t* dest, const wchar_t* source, size_t limit);
// Appends at most `limit` units of `source` at the end of `dest` (terminated).
size_t AppendCut(wchar_t* dest, const wchar_t* source, size_t limit);

// Text the worm writes (registry names and values) as a message argument:
// every unit below 0x20 and 0x7F becomes '?', so that it cannot start lines
// or drive a terminal of its own; any other text comes back unchanged.
std::wstring PrintableText(const wchar_t* text);

}  // namespace platform
