#include "services/query_reg_string.h"

#include <vector>

namespace {

// The largest value the registry's standard format holds; a larger one is
// not read into memory.
const DWORD kMostValueBytes = 1u << 20;
// A value that keeps growing between the size query and the read is not
// chased for ever.
const int kMostReads = 8;

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

RegStringRead QueryRegString(HKEY key, const wchar_t* valueName, size_t longest, std::wstring& text) {
  // Room for most values at the first read; one unit more always stays zero.
  std::vector<wchar_t> units(261, 0);
  for (int read = 0; read < kMostReads; ++read) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>((units.size() - 1) * 2);
    LONG error = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(units.data()), &size);
    if (error == ERROR_FILE_NOT_FOUND) return RegStringRead::kAbsent;
    if (error == ERROR_MORE_DATA) {
      if (!IsStringType(type)) return RegStringRead::kAbsent;
      if (size > kMostValueBytes) return RegStringRead::kUnreadable;
      units.assign(size / 2 + 2, 0);
      continue;
    }
    if (error != ERROR_SUCCESS) return RegStringRead::kUnreadable;
    if (!IsStringType(type)) return RegStringRead::kAbsent;
    // An odd last byte is half a unit: no part of the text.
    size_t count = size / 2;
    size_t length = 0;
    while (length < count && units[length] != 0) ++length;
    if (length > longest) return RegStringRead::kTooLong;
    text.assign(units.data(), length);
    return RegStringRead::kRead;
  }
  return RegStringRead::kUnreadable;
}
