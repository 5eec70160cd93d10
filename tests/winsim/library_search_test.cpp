// The system folder as GetSystemDirectoryW gives it.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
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

}  // namespace
