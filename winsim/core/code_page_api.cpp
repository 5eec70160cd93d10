// GetACP, MultiByteToWideChar and WideCharToMultiByte over code page 1252.
#include "winsim/core/code_page.h"

#include "winsim/core/internal.h"
#include "winsim/core/unmodeled.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// Units of the bytes 0x80..0x9F; the rest of the page is Latin-1.
const wchar_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

wchar_t UnitOf(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte; }

bool ByteOf(wchar_t unit, char& byte) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    byte = static_cast<char>(unit);
    return true;
  }
  for (int k = 0; k < 32; ++k)
    if (kHighControls[k] == unit) {
      byte = static_cast<char>(0x80 + k);
      return true;
    }
  return false;
}

void CheckCodePage(UINT codePage, const char* function) {
  if (codePage != CP_ACP && codePage != kAnsiCodePage)
    Unmodeled(std::string(function) + " with a code page other than the ANSI one (1252)");
}

}  // namespace

std::wstring WideFromAnsi(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (char byte : text) out += UnitOf(static_cast<unsigned char>(byte));
  return out;
}

std::string AnsiFromWide(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t unit : text) {
    char byte;
    if (!ByteOf(unit, byte)) Unmodeled("a UTF-16 unit that code page 1252 lacks (best fit is not modelled)");
    out += byte;
  }
  return out;
}

}  // namespace winsim

UINT GetACP() { return winsim::kAnsiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount) {
  winsim::CheckCodePage(codePage, "MultiByteToWideChar");
  if (flags & ~static_cast<DWORD>(MB_PRECOMPOSED)) winsim::Unmodeled("MultiByteToWideChar flags other than MB_PRECOMPOSED");
  if (!multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 || (wideCount && !wide))
    return winsim::Fail(ERROR_INVALID_PARAMETER, 0);
  // -1: the text and its terminator.
  size_t count = multiByteCount == -1 ? std::char_traits<char>::length(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  std::wstring units = winsim::WideFromAnsi(std::string(multiByte, count));
  if (wideCount == 0) return static_cast<int>(units.size());
  if (units.size() > static_cast<size_t>(wideCount)) return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  units.copy(wide, units.size());
  return static_cast<int>(units.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  winsim::CheckCodePage(codePage, "WideCharToMultiByte");
  if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) winsim::Unmodeled("WideCharToMultiByte with flags other than WC_NO_BEST_FIT_CHARS");
  if (defaultChar) winsim::Unmodeled("WideCharToMultiByte with a default character of the caller's");
  if (!wide || wideCount == 0 || wideCount < -1 || multiByteCount < 0 || (multiByteCount && !multiByte))
    return winsim::Fail(ERROR_INVALID_PARAMETER, 0);
  size_t count = wideCount == -1 ? std::char_traits<wchar_t>::length(wide) + 1 : static_cast<size_t>(wideCount);
  std::wstring units(wide, count);
  bool usedDefault = false;
  // Without best fit, a unit the page lacks becomes the page's default, "?".
  if (flags & WC_NO_BEST_FIT_CHARS) {
    for (wchar_t& unit : units) {
      char byte;
      if (!winsim::ByteOf(unit, byte)) {
        unit = L'?';
        usedDefault = true;
      }
    }
  }
  if (usedDefaultChar) *usedDefaultChar = usedDefault;
  std::string bytes = winsim::AnsiFromWide(units);
  if (multiByteCount == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(multiByteCount)) return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  bytes.copy(multiByte, bytes.size());
  return static_cast<int>(bytes.size());
}
