// The system folders as GetSystemDirectoryW and GetSystemWow64DirectoryW/A give them.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

TEST(GetSystemDirectoryW, GivesTheLengthOrTheSizeNeeded) {
  winsim::Machine machine;
  const std::wstring folder = L"C:\\WINDOWS\\system32";
  const UINT length = static_cast<UINT>(folder.size());
  wchar_t buffer[64];

  SetLastError(0xDEADBEEF);
  EXPECT_EQ(GetSystemDirectoryW(buffer, 64), length);
  EXPECT_EQ(std::wstring(buffer), folder);
  EXPECT_EQ(GetLastError(), 0xDEADBEEFu);

  // One unit short of the terminator: the size needed, terminator included.
  buffer[0] = L'x';
  EXPECT_EQ(GetSystemDirectoryW(buffer, length), length + 1);
  EXPECT_EQ(buffer[0], L'x');
  EXPECT_EQ(GetSystemDirectoryW(buffer, length + 1), length);
}

// Only 64-bit Windows has a folder of 32-bit system libraries: the 32-bit
// tool meets it under WOW64, the 64-bit tool always.
TEST(GetSystemWow64DirectoryW, NamesSysWOW64On64BitWindowsOnly) {
  winsim::Machine machine;
  wchar_t buffer[64] = {};
  char narrow[64] = {};
  if (!winsim::kTool64Bit) {
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(GetSystemWow64DirectoryW(buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    winsim::SystemOf(machine).wow64 = true;
  }
  SetLastError(0xDEADBEEF);
  EXPECT_EQ(GetSystemWow64DirectoryW(buffer, 64), 19u);
  EXPECT_EQ(std::wstring(buffer), L"C:\\WINDOWS\\SysWOW64");
  EXPECT_EQ(GetSystemWow64DirectoryA(narrow, 64), 19u);
  EXPECT_EQ(std::string(narrow), "C:\\WINDOWS\\SysWOW64");
  EXPECT_EQ(GetSystemWow64DirectoryW(buffer, 19), 20u);  // too small: the size it needs
  EXPECT_EQ(GetLastError(), 0xDEADBEEFu);
  // Found by name, as the tool finds it.
  EXPECT_NE(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW"), nullptr);
}

}  // namespace
