// UTF-16 text as UTF-8, for the run record and the Debug.log reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The code point that starts at units[k], with k moved past it: a surrogate
// pair counts as one, a surrogate without its partner as U+FFFD. Only the
// low 16 bits of each wchar_t count (it is wider on some hosts).
uint32_t TakeCodePoint(const wchar_t* units, size_t count, size_t& k);

// The UTF-8 bytes of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace platform
