// Environment variables and their expansion in paths.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

TEST(Environment, ExpandFollowsWindowsRules) {
  winsim::Machine machine;
  machine.environment.Set(L"Empty", L"");
  struct {
    const wchar_t* source;
    const wchar_t* expected;
  } cases[] = {
      {L"%SystemRoot%\\System32\\x.dll", L"C:\\Windows\\System32\\x.dll"},
      {L"%systemroot%|%WINDIR%|%SystemDrive%", L"C:\\Windows|C:\\Windows|C:"},
      {L"%ProgramFiles%\\a", L"C:\\Program Files\\a"},
      {L"%NoSuchName%\\x", L"%NoSuchName%\\x"},
      {L"100% sure", L"100% sure"},
      {L"trailing %", L"trailing %"},
      {L"%%", L"%%"},
      {L"%%SystemDrive%%", L"%%SystemDrive%%"},
      {L"%NoSuchName%SystemDrive%", L"%NoSuchName%SystemDrive%"},
      {L"%NoSuchName%%SystemDrive%", L"%NoSuchName%C:"},
      {L"x%SystemDrive", L"x%SystemDrive"},
      {L"[%Empty%]", L"[]"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    wchar_t buffer[64];
    std::wstring expected = c.expected;
    SetLastError(kMarker);
    EXPECT_EQ(ExpandEnvironmentStringsW(c.source, buffer, 64), expected.size() + 1) << c.source;
    EXPECT_EQ(GetLastError(), kMarker) << c.source;
    EXPECT_EQ(std::wstring(buffer), expected) << c.source;
  }
}

TEST(Environment, ExpandIntoASmallBufferKeepsWhatFitsAndGivesTheSizeNeeded) {
  winsim::Machine machine;
  // "C:\Windows\x" is 12 characters: 13 units with the terminator.
  struct {
    DWORD size;
    DWORD result;
    DWORD error;
    const wchar_t* text;
  } cases[] = {
      {13, 13, kMarker, L"C:\\Windows\\x"},
      {12, 13, ERROR_INSUFFICIENT_BUFFER, L"C:\\Windows\\"},
      {1, 13, ERROR_INSUFFICIENT_BUFFER, L""},
  };
  for (const auto& c : cases) {
    wchar_t buffer[16];
    for (auto& unit : buffer) unit = L'#';
    SetLastError(kMarker);
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%\\x", buffer, c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::wstring(buffer), c.text) << c.size;
    EXPECT_EQ(buffer[c.size], L'#') << "wrote past the buffer, size " << c.size;
  }
  SetLastError(kMarker);
  EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%\\x", nullptr, 0), 13u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Environment, GetAndSetVariables) {
  winsim::Machine machine;
  wchar_t buffer[32];
  SetLastError(kMarker);
  EXPECT_EQ(GetEnvironmentVariableW(L"WINDIR", buffer, 32), 10u);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::wstring(buffer), L"C:\\Windows");

  // Too small: the size needed with the terminator.
  EXPECT_EQ(GetEnvironmentVariableW(L"windir", buffer, 10), 11u);

  SetLastError(kMarker);
  EXPECT_EQ(GetEnvironmentVariableW(L"NoSuchName", buffer, 32), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  SetLastError(kMarker);
  EXPECT_TRUE(SetEnvironmentVariableW(L"Karv", L"value"));
  EXPECT_EQ(GetLastError(), kMarker);
  std::wstring value;
  EXPECT_TRUE(machine.environment.Get(L"KARV", value));
  EXPECT_EQ(value, L"value");

  EXPECT_TRUE(SetEnvironmentVariableW(L"KARV", L""));
  SetLastError(kMarker);
  EXPECT_EQ(GetEnvironmentVariableW(L"Karv", buffer, 32), 0u);
  EXPECT_EQ(GetLastError(), kMarker);  // empty, not missing
  EXPECT_EQ(buffer[0], L'\0');

  EXPECT_TRUE(SetEnvironmentVariableW(L"karv", nullptr));
  EXPECT_FALSE(machine.environment.Has(L"Karv"));
}

TEST(Environment, ControlApiKeepsTheFirstSpellingOfAName) {
  winsim::Machine machine;
  machine.environment.Set(L"MyVar", L"1");
  machine.environment.Set(L"MYVAR", L"2");
  int seen = 0;
  for (const auto& name : machine.environment.Names())
    if (name == L"MyVar") ++seen;
    else EXPECT_NE(name, L"MYVAR");
  EXPECT_EQ(seen, 1);
  wchar_t buffer[8];
  EXPECT_EQ(ExpandEnvironmentStringsW(L"%myvar%", buffer, 8), 2u);
  EXPECT_EQ(std::wstring(buffer), L"2");
}

}  // namespace
