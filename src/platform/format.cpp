#include "platform/format.h"

#include <cstdint>

namespace platform {
namespace {

// Collects output, counting every unit but storing only what fits.
class Sink {
 public:
  Sink(wchar_t* out, size_t capacity) : out_(out), limit_(capacity ? capacity - 1 : 0) {}
  void Put(wchar_t unit) {
    if (length_ < limit_) out_[length_] = unit;
    ++length_;
  }
  void Repeat(wchar_t unit, size_t count) {
    while (count--) Put(unit);
  }
  void Finish(size_t capacity) {
    if (capacity) out_[length_ < limit_ ? length_ : limit_] = 0;
  }
  size_t Length() const { return length_; }

 private:
  wchar_t* out_;
  size_t limit_;
  size_t length_ = 0;
};

struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  int width = 0;
  int precision = -1;
  enum { kDefault, kShort, kLong, kLongLong, kWide } size = kDefault;
};

size_t NarrowLength(const char* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n]) ++n;
  return n;
}

size_t WideLength(const wchar_t* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n]) ++n;
  return n;
}

void PadLeft(Sink& sink, const Conversion& conv, size_t length) {
  if (!conv.left && conv.width > 0 && static_cast<size_t>(conv.width) > length)
    sink.Repeat(L' ', conv.width - length);
}

void PadRight(Sink& sink, const Conversion& conv, size_t length) {
  if (conv.left && conv.width > 0 && static_cast<size_t>(conv.width) > length)
    sink.Repeat(L' ', conv.width - length);
}

void PutWideText(Sink& sink, const Conversion& conv, const wchar_t* text) {
  if (!text) text = L"(null)";
  size_t n = WideLength(text, conv.precision);
  PadLeft(sink, conv, n);
  for (size_t k = 0; k < n; ++k) sink.Put(static_cast<wchar_t>(text[k] & 0xFFFF));
  PadRight(sink, conv, n);
}

void PutNarrowText(Sink& sink, const Conversion& conv, const char* text) {
  if (!text) text = "(null)";
  size_t n = NarrowLength(text, conv.precision);
  PadLeft(sink, conv, n);
  for (size_t k = 0; k < n; ++k) sink.Put(static_cast<wchar_t>(static_cast<unsigned char>(text[k])));
  PadRight(sink, conv, n);
}

void PutNumber(Sink& sink, const Conversion& conv, uint64_t magnitude, bool negative, unsigned base,
               bool upper, bool isSigned) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  wchar_t buffer[32];
  size_t n = 0;
  if (magnitude == 0 && conv.precision == 0) {
    // "%.0d" of zero prints no digit.
  } else {
    do {
      buffer[n++] = static_cast<wchar_t>(digits[magnitude % base]);
      magnitude /= base;
    } while (magnitude);
  }
  wchar_t sign = 0;
  if (isSigned) sign = negative ? L'-' : conv.plus ? L'+' : conv.space ? L' ' : 0;
  const wchar_t* prefix = L"";
  if (conv.alt && n && !(n == 1 && buffer[0] == L'0')) {
    if (base == 16) prefix = upper ? L"0X" : L"0x";
    if (base == 8) prefix = L"0";
  }
  size_t prefixLength = WideLength(prefix, -1);
  size_t precisionZeros = conv.precision > 0 && static_cast<size_t>(conv.precision) > n ? conv.precision - n : 0;
  size_t body = (sign ? 1 : 0) + prefixLength + precisionZeros + n;
  size_t widthZeros = 0;
  if (conv.zero && !conv.left && conv.precision < 0 && conv.width > 0 && static_cast<size_t>(conv.width) > body)
    widthZeros = conv.width - body;
  PadLeft(sink, conv, body + widthZeros);
  if (sign) sink.Put(sign);
  for (size_t k = 0; k < prefixLength; ++k) sink.Put(prefix[k]);
  sink.Repeat(L'0', widthZeros + precisionZeros);
  while (n) sink.Put(buffer[--n]);
  PadRight(sink, conv, body + widthZeros);
}

}  // namespace

size_t FormatWideV(wchar_t* out, size_t capacity, const wchar_t* format, va_list args) {
  Sink sink(out, capacity);
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') {
      sink.Put(*p);
      continue;
    }
    const wchar_t* start = p;
    Conversion conv;
    for (++p;; ++p) {
      if (*p == L'-') conv.left = true;
      else if (*p == L'0') conv.zero = true;
      else if (*p == L'+') conv.plus = true;
      else if (*p == L' ') conv.space = true;
      else if (*p == L'#') conv.alt = true;
      else break;
    }
    if (*p == L'*') {
      conv.width = va_arg(args, int);
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      ++p;
    } else {
      while (*p >= L'0' && *p <= L'9') conv.width = conv.width * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
      ++p;
      conv.precision = 0;
      if (*p == L'*') {
        conv.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= L'0' && *p <= L'9') conv.precision = conv.precision * 10 + (*p++ - L'0');
      }
    }
    if (*p == L'h') {
      conv.size = Conversion::kShort;
      ++p;
    } else if (*p == L'l' && p[1] == L'l') {
      conv.size = Conversion::kLongLong;
      p += 2;
    } else if (*p == L'l' || *p == L'w') {
      conv.size = Conversion::kWide;
      ++p;
    } else if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
      conv.size = Conversion::kLongLong;
      p += 3;
    } else if (*p == L'I' && p[1] == L'3' && p[2] == L'2') {
      p += 3;
    }
    switch (*p) {
      case L'%':
        sink.Put(L'%');
        break;
      case L'c':
      case L'C': {
        bool narrow = (*p == L'c') ? conv.size == Conversion::kShort : conv.size != Conversion::kWide;
        int value = va_arg(args, int);
        wchar_t unit = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(value))
                              : static_cast<wchar_t>(value & 0xFFFF);
        PadLeft(sink, conv, 1);
        sink.Put(unit);
        PadRight(sink, conv, 1);
        break;
      }
      case L's':
      case L'S': {
        bool narrow = (*p == L's') ? conv.size == Conversion::kShort : conv.size != Conversion::kWide;
        if (narrow) PutNarrowText(sink, conv, va_arg(args, const char*));
        else PutWideText(sink, conv, va_arg(args, const wchar_t*));
        break;
      }
      case L'd':
      case L'i': {
        int64_t value;
        if (conv.size == Conversion::kLongLong) value = va_arg(args, long long);
        else if (conv.size == Conversion::kShort) value = static_cast<short>(va_arg(args, int));
        else value = va_arg(args, int);  // long is 32 bits on Windows
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        PutNumber(sink, conv, magnitude, value < 0, 10, false, true);
        break;
      }
      case L'u':
      case L'x':
      case L'X':
      case L'o': {
        uint64_t value;
        if (conv.size == Conversion::kLongLong) value = va_arg(args, unsigned long long);
        else if (conv.size == Conversion::kShort) value = static_cast<unsigned short>(va_arg(args, unsigned));
        else value = va_arg(args, unsigned);
        unsigned base = *p == L'u' ? 10 : *p == L'o' ? 8 : 16;
        PutNumber(sink, conv, value, false, base, *p == L'X', false);
        break;
      }
      case L'p': {
        Conversion pointer = conv;
        pointer.zero = true;
        pointer.width = static_cast<int>(2 * sizeof(void*));
        pointer.precision = -1;
        PutNumber(sink, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, true, false);
        break;
      }
      default:
        // An unknown conversion is copied as it stands.
        for (const wchar_t* q = start; q <= p && *q; ++q) sink.Put(*q);
        if (!*p) --p;
        break;
    }
  }
  sink.Finish(capacity);
  return sink.Length();
}

size_t FormatWide(wchar_t* out, size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  size_t length = FormatWideV(out, capacity, format, args);
  va_end(args);
  return length;
}

}  // namespace platform
