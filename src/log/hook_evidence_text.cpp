#include "log/hook_evidence_text.h"

#include "log/hex_encode.h"
#include "platform/format.h"

std::wstring EntryBytesText(const uint8_t (&bytes)[5]) {
  char hex[11];
  HexEncode(hex, 5, bytes);
  return std::wstring(hex, hex + 10);
}

std::wstring JumpTargetText(uint64_t target) {
  wchar_t text[24];
  platform::FormatWide(text, 24, L"0x%llx", static_cast<unsigned long long>(target));
  return text;
}
