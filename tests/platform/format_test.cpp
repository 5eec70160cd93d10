#include "platform/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[128];
  va_list args;
  va_start(args, format);
  platform::FormatWideV(buffer, 128, format, args);
  va_end(args);
  return buffer;
}

TEST(FormatWide, GivesWindowsMeaningOfWideConversions) {
  EXPECT_EQ(Format(L"[%s]", L"wide"), L"[wide]");
  EXPECT_EQ(Format(L"[%hs]", "narrow"), L"[narrow]");
  EXPECT_EQ(Format(L"[%ls]", L"wide"), L"[wide]");
  EXPECT_EQ(Format(L"[%S]", "narrow"), L"[narrow]");
  EXPECT_EQ(Format(L"%c%c", L'x', 0x263A), L"x\x263A");
  EXPECT_EQ(Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
}

TEST(FormatWide, FormatsNumbersAsTheRuntimeDoes) {
  struct Case {
    const wchar_t* format;
    int value;
    const wchar_t* expected;
  } cases[] = {
      {L"%d", -5, L"-5"},          {L"%d", 2147483647, L"2147483647"}, {L"%08x", 0x1a2b, L"00001a2b"},
      {L"%02X", 0xb, L"0B"},       {L"%5d|", 42, L"   42|"},           {L"%-5d|", 42, L"42   |"},
      {L"%u", -1, L"4294967295"},  {L"%X", 0xABCDEF, L"ABCDEF"},        {L"%.3d", 7, L"007"},
      {L"%+d", 3, L"+3"},          {L"%#x", 255, L"0xff"},               {L"%d%%", 50, L"50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format;
}

TEST(FormatWide, CutsAndReportsTheFullLength) {
  wchar_t buffer[6];
  EXPECT_EQ(platform::FormatWide(buffer, 6, L"%s", L"abcdefgh"), 8u);
  EXPECT_EQ(std::wstring(buffer), L"abcde");
  EXPECT_EQ(platform::FormatWide(buffer, 6, L"abcde"), 5u);
  EXPECT_EQ(std::wstring(buffer), L"abcde");
}

}  // namespace
