#include "winsim/core/text.h"

#include <algorithm>

namespace winsim {

std::wstring Folded(const std::wstring& text) {
  std::wstring folded = text;
  for (auto& unit : folded) unit = FoldCase(unit);
  return folded;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && EqualNoCase(a.c_str(), b.c_str());
}

bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (FoldCase(*a) != FoldCase(*b)) return false;
    if (!*a) return true;
  }
}

bool LessNoCase(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return FoldCase(x) < FoldCase(y); });
}

bool LessUpperCase(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return UpperCase(x) < UpperCase(y); });
}

std::string Utf16Le(const std::wstring& text, bool terminated) {
  std::string bytes;
  for (wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  if (terminated) bytes.append(2, '\0');
  return bytes;
}

std::string NarrowForReport(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text) out += unit > 0 && unit < 128 ? static_cast<char>(unit) : '?';
  return out;
}

}  // namespace winsim
