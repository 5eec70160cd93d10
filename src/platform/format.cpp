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

struct Spec {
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

void PadLeft(Sink& sink, const Spec& spec, size_t length) {
  if (!spec.left && spec.width > 0 && static_cast<size_t>(spec.width) > length)
    sink.Repeat(L' ', spec.width - length);
}

void PadRight(Sink& sink, const Spec& spec, size_t length) {
  if (spec.left && spec.width > 0 && static_cast<size_t>(spec.width) > length)
    sink.Repeat(L' ', spec.width - length);
}

void PutWideText(Sink& sink, const Spec& spec, const wchar_t* text) {
  if (!text) text = L"(null)";
  size_t n = WideLength(text, spec.precision);
  PadLeft(sink, spec, n);
  for (size_t k = 0; k < n; ++k) sink.Put(static_cast<wchar_t>(text[k] & 0xFFFF));
  PadRight(sink, spec, n);
}

void PutNarrowText(Sink& sink, const Spec& spec, const char* text) {
  if (!text) text = "(null)";
  size_t n = NarrowLength(text, spec.precision);
  PadLeft(sink, spec, n);
  for (size_t k = 0; k < n; ++k) sink.Put(static_cast<wchar_t>(static_cast<unsigned char>(text[k])));
  PadRight(sink, spec, n);
}

void PutNumber(Sink& sink, const Spec& spec, uint64_t magnitude, bool negative, unsigned base,
               bool upper, bool isSigned) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  wchar_t buffer[32];
  size_t n = 0;
  if (magnitude == 0 && spec.precision == 0) {
    // "%.0d" of zero prints no digit.
  } else {
    do {
      buffer[n++] = static_cast<wchar_t>(digits[magnitude % base]);
      magnitude /= base;
    } while (magnitude);
  }
  wchar_t sign = 0;
  if (isSigned) sign = negative ? L'-' : spec.plus ? L'+' : spec.space ? L' ' : 0;
  const wchar_t* prefix = L"";
  if (spec.alt && n && !(n == 1 && buffer[0] == L'0')) {
    if (base == 16) prefix = upper ? L"0X" : L"0x";
    if (base == 8) prefix = L"0";
  }
  size_t prefixLength = WideLength(prefix, -1);
  size_t precisionZeros = spec.precision > 0 && static_cast<size_t>(spec.precision) > n ? spec.precision - n : 0;
  size_t body = (sign ? 1 : 0) + prefixLength + precisionZeros + n;
  size_t widthZeros = 0;
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > 0 && static_cast<size_t>(spec.width) > body)
    widthZeros = spec.width - body;
  PadLeft(sink, spec, body + widthZeros);
  if (sign) sink.Put(sign);
  for (size_t k = 0; k < prefixLength; ++k) sink.Put(prefix[k]);
  sink.Repeat(L'0', widthZeros + precisionZeros);
  while (n) sink.Put(buffer[--n]);
  PadRight(sink, spec, body + widthZeros);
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
    Spec spec;
    for (++p;; ++p) {
      if (*p == L'-') spec.left = true;
      else if (*p == L'0') spec.zero = true;
      else if (*p == L'+') spec.plus = true;
      else if (*p == L' ') spec.space = true;
      else if (*p == L'#') spec.alt = true;
      else break;
    }
    if (*p == L'*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++p;
    } else {
      while (*p >= L'0' && *p <= L'9') spec.width = spec.width * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
      ++p;
      spec.precision = 0;
      if (*p == L'*') {
        spec.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= L'0' && *p <= L'9') spec.precision = spec.precision * 10 + (*p++ - L'0');
      }
    }
    if (*p == L'h') {
      spec.size = Spec::kShort;
      ++p;
    } else if (*p == L'l' && p[1] == L'l') {
      spec.size = Spec::kLongLong;
      p += 2;
    } else if (*p == L'l' || *p == L'w') {
      spec.size = Spec::kWide;
      ++p;
    } else if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
      spec.size = Spec::kLongLong;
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
        bool narrow = (*p == L'c') ? spec.size == Spec::kShort : spec.size != Spec::kWide;
        int value = va_arg(args, int);
        wchar_t unit = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(value))
                              : static_cast<wchar_t>(value & 0xFFFF);
        PadLeft(sink, spec, 1);
        sink.Put(unit);
        PadRight(sink, spec, 1);
        break;
      }
      case L's':
      case L'S': {
        bool narrow = (*p == L's') ? spec.size == Spec::kShort : spec.size != Spec::kWide;
        if (narrow) PutNarrowText(sink, spec, va_arg(args, const char*));
        else PutWideText(sink, spec, va_arg(args, const wchar_t*));
        break;
      }
      case L'd':
      case L'i': {
        int64_t value;
        if (spec.size == Spec::kLongLong) value = va_arg(args, long long);
        else if (spec.size == Spec::kShort) value = static_cast<short>(va_arg(args, int));
        else value = va_arg(args, int);  // long is 32 bits on Windows
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        PutNumber(sink, spec, magnitude, value < 0, 10, false, true);
        break;
      }
      case L'u':
      case L'x':
      case L'X':
      case L'o': {
        uint64_t value;
        if (spec.size == Spec::kLongLong) value = va_arg(args, unsigned long long);
        else if (spec.size == Spec::kShort) value = static_cast<unsigned short>(va_arg(args, unsigned));
        else value = va_arg(args, unsigned);
        unsigned base = *p == L'u' ? 10 : *p == L'o' ? 8 : 16;
        PutNumber(sink, spec, value, false, base, *p == L'X', false);
        break;
      }
      case L'p': {
        Spec pointer = spec;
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
