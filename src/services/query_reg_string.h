// Reading one string value of a service key whole.
#pragma once
#include <cstddef>
#include <string>

#include "platform/win32.h"

enum class RegStringRead {
  kRead,        // `text` holds the value's text
  kAbsent,      // no such value, or not a string
  kUnreadable,  // there, but it could not be read whole
  kTooLong,     // its text is longer than the caller takes
};

// Reads a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) whole, growing
// the buffer as the registry asks, and keeps the text before its first zero
// unit: what the service host reads of it, however the value is padded or
// whether it is terminated at all. `text` is set only with kRead.
RegStringRead QueryRegString(HKEY key, const wchar_t* valueName, size_t longest, std::wstring& text);
