// GetPrivateProfileStringW: the rules Windows applies to one key of one section, and to the list of its keys.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

struct Read {
  DWORD result;
  std::wstring text;
};

Read ReadKey(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText = L"dflt", DWORD size = 259,
             const wchar_t* file = L".\\Configuration.ini") {
  wchar_t buffer[300];
  for (auto& unit : buffer) unit = L'#';
  DWORD result = GetPrivateProfileStringW(section, key, defaultText, buffer, size, file);
  return {result, buffer};
}

TEST(ProfileReader, ValuesFollowWindowsRules) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\Configuration.ini",
                        std::string("; a comment line\r\n"
                                    "Orphan=before any section\r\n"
                                    "[ Options ]\r\n"
                                    "Clean=1\r\n"
                                    "  Padded  =  \t spaced out \t \r\n"
                                    "Quoted=\"  kept inside  \"\r\n"
                                    "Single='x'\r\n"
                                    "HalfQuote=\"open\r\n"
                                    "Inline=value ; stays\r\n"
                                    ";Commented=1\r\n"
                                    "Empty =\r\n"
                                    "NoEquals\r\n"
                                    "clean=2\r\n"
                                    "Eq=a=b\r\n"
                                    "[other]\r\n"
                                    "Elsewhere=1\r\n"
                                    "[OPTIONS]\r\n"
                                    "Second=ignored\r\n"));
  struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
  } cases[] = {
      {L"options", L"Clean", L"1"},          {L"OPTIONS", L"CLEAN", L"1"},
      {L"options", L"Padded", L"spaced out"}, {L"options", L"Quoted", L"  kept inside  "},
      {L"options", L"Single", L"x"},         {L"options", L"HalfQuote", L"\"open"},
      {L"options", L"Inline", L"value ; stays"}, {L"options", L"Commented", L"dflt"},
      {L"options", L"Empty", L""},           {L"options", L"NoEquals", L"dflt"},
      {L"options", L"Eq", L"a=b"},           {L"options", L"Elsewhere", L"dflt"},
      {L"options", L"Second", L"dflt"},      {L"options", L"Orphan", L"dflt"},
      {L"other", L"elsewhere", L"1"},        {L"missing", L"Clean", L"dflt"},
  };
  for (const auto& c : cases) {
    SetLastError(kMarker);
    Read got = ReadKey(c.section, c.key);
    EXPECT_EQ(got.text, c.expected) << c.section << L"/" << c.key;
    EXPECT_EQ(got.result, std::wstring(c.expected).size()) << c.section << L"/" << c.key;
  }
}

TEST(ProfileReader, DefaultsAndMissingFiles) {
  winsim::Machine machine;
  struct {
    const wchar_t* defaultText;
    const wchar_t* expected;
  } cases[] = {
      {L"svchost.exe:services.exe", L"svchost.exe:services.exe"},
      {L"-k netsvcs:  \t", L"-k netsvcs:"},
      {L"  lead", L"  lead"},
      {L"", L""},
      {nullptr, L""},
  };
  for (const auto& c : cases) {
    Read got = ReadKey(L"options", L"Process", c.defaultText);
    EXPECT_EQ(got.text, c.expected);
    EXPECT_EQ(got.result, std::wstring(c.expected).size());
  }
  // A file that is a folder reads as missing.
  machine.files.CreateDirectories(L"C:\\work\\Configuration.ini");
  EXPECT_EQ(ReadKey(L"options", L"Clean").text, L"dflt");
}

TEST(ProfileReader, LongValuesAreCutToTheBuffer) {
  winsim::Machine machine;
  std::string value(300, 'v');
  machine.files.PutFile(L"C:\\work\\Configuration.ini", "[options]\nProcess=" + value + "\n");
  Read got = ReadKey(L"options", L"Process", L"", 259);
  EXPECT_EQ(got.result, 258u);
  EXPECT_EQ(got.text, std::wstring(258, L'v'));
  got = ReadKey(L"options", L"Process", L"", 4);
  EXPECT_EQ(got.result, 3u);
  EXPECT_EQ(got.text, L"vvv");
  // The default is cut the same way.
  got = ReadKey(L"options", L"Missing", L"abcdef", 4);
  EXPECT_EQ(got.result, 3u);
  EXPECT_EQ(got.text, L"abc");
}

TEST(ProfileReader, ReadsAnsiUtf8AndUtf16Files) {
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ANSI, CRLF", "[options]\r\nName=caf\xE9 \x80\r\n"},
      {"UTF-8 with BOM, LF", "\xEF\xBB\xBF[options]\nName=caf\xC3\xA9 \xE2\x82\xAC\n"},
      {"UTF-16LE with BOM", std::string("\xFF\xFE[\0o\0p\0t\0i\0o\0n\0s\0]\0\r\0\n\0N\0a\0m\0e\0=\0c\0a\0f\0\xE9\0 \0\xAC\x20\r\0\n\0",
                                        48)},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    machine.files.PutFile(L"C:\\work\\Configuration.ini", c.bytes);
    EXPECT_EQ(ReadKey(L"options", L"Name").text, L"caf\xE9 \x20AC") << c.what;
  }
  // UTF-8 without a BOM is read as ANSI.
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\Configuration.ini", "[options]\nName=\xC3\xA9\n");
  EXPECT_EQ(ReadKey(L"options", L"Name").text, L"\xC3\xA9");
}

TEST(ProfileReader, FileNamesResolveAsWindowsDoes) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\Configuration.ini", "[options]\nWhere=work\n");
  machine.files.PutFile(L"C:\\Windows\\Configuration.ini", "[options]\nWhere=windows\n");
  EXPECT_EQ(ReadKey(L"options", L"Where", L"", 259, L".\\Configuration.ini").text, L"work");
  EXPECT_EQ(ReadKey(L"options", L"Where", L"", 259, L"Configuration.ini").text, L"windows");
  machine.files.SetCurrentDirectory(L"C:\\elsewhere");
  EXPECT_EQ(ReadKey(L"options", L"Where", L"none", 259, L".\\Configuration.ini").text, L"none");
  EXPECT_EQ(ReadKey(L"options", L"Where", L"", 259, L"..\\work\\configuration.INI").text, L"work");
}

TEST(ProfileReader, AFileHeldWithoutSharingReadsAsMissing) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\Configuration.ini", "[options]\nClean=1\n");
  machine.files.HoldOpen(L"C:\\work\\Configuration.ini", GENERIC_WRITE, 0);
  EXPECT_EQ(ReadKey(L"options", L"Clean").text, L"dflt");
}

// Measured under Wine: the names of the section's "=" lines in file order,
// duplicates and an empty name kept, no comment and no line without "=".
TEST(ProfileReader, KeyNamesOfASectionEachEndInANul) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\Configuration.ini",
                        std::string("[options]\r\nClean=1\r\n;Comment=2\r\nnoequals\r\n  Spaced Key = 3 \r\n"
                                    "clean=dup\r\n=emptyname\r\nShort=abc\r\n[other]\r\nX=1\r\n[options]\r\nLater=1\r\n"));
  const std::wstring all(L"Clean\0Spaced Key\0clean\0\0Short\0", 30);
  struct {
    DWORD size;
    DWORD result;
    std::wstring units;  // the buffer up to the result, and the two units after it
  } cases[] = {
      {64, 30, all + std::wstring(L"\0#", 2)},
      {31, 30, all + std::wstring(L"\0#", 2)},
      // Cut inside a name: that name ends in two NULs, the result is size - 2.
      {12, 10, std::wstring(L"Clean\0Spac\0\0", 12)},
      {5, 3, std::wstring(L"Cle\0\0", 5)},
  };
  for (const auto& c : cases) {
    wchar_t buffer[64];
    for (auto& unit : buffer) unit = L'#';
    SetLastError(kMarker);
    DWORD result = GetPrivateProfileStringW(L"options", nullptr, L"", buffer, c.size, L".\\Configuration.ini");
    EXPECT_EQ(result, c.result) << c.size;
    EXPECT_EQ(std::wstring(buffer, c.result + 2), c.units) << c.size;
    EXPECT_EQ(GetLastError(), kMarker) << c.size;
  }
  // No such section, or no file: the default, as for one key.
  EXPECT_EQ(ReadKey(L"missing", nullptr, L"dflt", 64).text, L"dflt");
  machine.files.SetCurrentDirectory(L"C:\\elsewhere");
  EXPECT_EQ(ReadKey(L"options", nullptr, L"", 64).result, 0u);
}

TEST(ProfileReader, SectionListingIsNotModelled) {
  winsim::Machine machine;
  wchar_t buffer[16];
  EXPECT_THROW(GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 16, L".\\Configuration.ini"),
               winsim::UnmodeledCall);
  EXPECT_THROW(GetPrivateProfileStringW(L"options", nullptr, L"", buffer, 2, L".\\Configuration.ini"),
               winsim::UnmodeledCall);
}

}  // namespace
