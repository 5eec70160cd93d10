// The one wide formatter. It gives every host Windows' meaning of a wide
// format: %s and %c take a wide string and a wide character, %hs and %hc
// narrow ones, %ls and %lc wide ones.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace platform {

// Writes at most capacity - 1 units and a terminating zero (when capacity > 0)
// and returns the length of the complete text, so a result >= capacity means
// the text was cut.
size_t FormatWideV(wchar_t* out, size_t capacity, const wchar_t* format, va_list args);
size_t FormatWide(wchar_t* out, size_t capacity, const wchar_t* format, ...);

}  // namespace platform
