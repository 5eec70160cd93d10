// The ANSI calls of winsim that the hook sweep makes: code page 1252
// conversions, CreateFileA and ExpandEnvironmentStringsA.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// Checks the simulated ANSI functions against the results and error codes Windows gives. Most
// tests put this marker in the last error before a call, so that a call that leaves the error
// alone can be told from one that sets it, even to 0. Sizes are checked with and without the
// terminator, since the functions differ in when they count it.
const DWORD kMarker = 0xdeadbeef;

TEST(CodePage, TheAnsiCodePageIs1252BothWays) {
  winsim::Machine machine;
  EXPECT_EQ(GetACP(), 1252u);
  // 0x80 is the euro sign, 0x81 one of the five unassigned bytes, 0xE9 e acute.
  const char ansi[] = "C:\\Caf\xE9\x80\x81\x9F.exe";
  wchar_t wide[32];
  SetLastError(kMarker);
  // Fourteen characters and the terminator, as a length of -1 includes it. Byte 0x9F becomes
  // U+0178, so widening each byte unchanged would not pass.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 32), 15);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::wstring(wide), std::wstring(L"C:\\Caf\u00E9\u20AC\u0081\u0178.exe"));
  // A count of 0 asks for the size; a count without the terminator converts no terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0), 15);
  // A sentinel: with a count of 3 the fourth element must stay untouched.
  wide[3] = L'#';
  EXPECT_EQ(MultiByteToWideChar(1252, 0, ansi, 3, wide, 32), 3);
  EXPECT_EQ(wide[3], L'#');

  char back[32];
  SetLastError(kMarker);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"Caf\u00E9\u20AC", -1, back, 32, nullptr, nullptr), 6);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::string(back), "Caf\xE9\x80");
}

TEST(CodePage, TooSmallBuffersAndBadArgumentsFailAsWindowsFails) {
  winsim::Machine machine;
  wchar_t wide[4];
  SetLastError(kMarker);
  // Four characters need five elements with the terminator, one more than there are.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(kMarker);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", 0, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char narrow[2];
  SetLastError(kMarker);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"ab", -1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Other code pages and best-fit mappings are not modelled.
  EXPECT_THROW(MultiByteToWideChar(65001, 0, "a", -1, wide, 4), winsim::UnmodeledCall);
  // U+0100 has no exact counterpart in code page 1252, so the simulation throws here and does not
  // substitute a letter.
  EXPECT_THROW(WideCharToMultiByte(CP_ACP, 0, L"\u0100", -1, narrow, 2, nullptr, nullptr), winsim::UnmodeledCall);
}

TEST(CreateFileA, OpensTheFileItsAnsiNameNames) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\Caf\u00E9\\lib.dll", std::string("MZ"));
  SetLastError(kMarker);
  HANDLE file = CreateFileA("c:\\CAF\xE9\\LIB.DLL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Unlike the conversions above, a successful open overwrites the marker, with 0.
  EXPECT_EQ(GetLastError(), 0u);
  char bytes[4];
  DWORD read = 0;
  // Asking for 4 bytes of a 2-byte file succeeds; the count in read tells how many are valid.
  EXPECT_TRUE(ReadFile(file, bytes, 4, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "MZ");
  EXPECT_TRUE(CloseHandle(file));

  SetLastError(kMarker);
  EXPECT_EQ(CreateFileA("C:\\absent.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(ExpandEnvironmentStringsA, ExpandsKnownNamesAndReportsTheSizeItNeeds) {
  winsim::Machine machine;
  machine.environment.Set(L"SystemRoot", L"C:\\Windows");
  machine.environment.Set(L"Folder", L"Caf\u00E9");
  char out[64];
  SetLastError(kMarker);
  // The result has 27 characters, and the returned size adds the terminator. Names match without
  // regard to case, and an unknown one stays as written, percent signs included.
  EXPECT_EQ(ExpandEnvironmentStringsA("%SYSTEMROOT%\\%Folder%\\%Unknown%\\x", out, 64), 28u);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::string(out), "C:\\Windows\\Caf\xE9\\%Unknown%\\x");

  // Too small: the size needed, 122, and the beginning that fits.
  SetLastError(kMarker);
  // C:\Windows\x has 12 characters, so 13 are needed. The buffer of 5 receives four of them and a
  // terminator.
  EXPECT_EQ(ExpandEnvironmentStringsA("%SystemRoot%\\x", out, 5), 13u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(out), "C:\\W");
}

}  // namespace
