#include "platform/text.h"

namespace platform {

void AsciiLowerInPlace(wchar_t* text) {
  for (; *text; ++text) *text = AsciiLower(*text);
}

int AsciiCompareNoCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    wchar_t x = AsciiLower(*a), y = AsciiLower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

bool AsciiEqualNoCase(const wchar_t* a, const wchar_t* b) { return AsciiCompareNoCase(a, b) == 0; }

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiLower(static_cast<unsigned char>(*a)) != AsciiLower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
  }
}

size_t TextLength(const wchar_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

size_t CopyCut(wchar_t* dest, const wchar_t* source, size_t limit) {
  size_t n = 0;
  while (n < limit && source[n]) {
    dest[n] = source[n];
    ++n;
  }
  dest[n] = 0;
  return n;
}

size_t AppendCut(wchar_t* dest, const wchar_t* source, size_t limit) {
  return CopyCut(dest + TextLength(dest), source, limit);
}

std::wstring PrintableText(const wchar_t* text) {
  std::wstring printable(text ? text : L"");
  for (wchar_t& unit : printable)
    if (static_cast<unsigned>(unit) < 0x20u || unit == 0x7F) unit = L'?';
  return printable;
}

}  // namespace platform
