// GetSystemTime and GetComputerNameW: a settable UTC clock and name.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/system/machine_identity.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

TEST(MachineIdentity, TheClockGivesEveryFieldInUtcAndMovesOnByItsStep) {
  winsim::Machine machine;
  winsim::MachineIdentity& identity = winsim::IdentityOf(machine);
  identity.SetUtc(2024, 2, 29, 23, 59, 59, 999);
  identity.stepMilliseconds = 1;
  SYSTEMTIME time = {};
  SetLastError(kMarker);
  GetSystemTime(&time);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(time.wYear, 2024);
  EXPECT_EQ(time.wMonth, 2);
  EXPECT_EQ(time.wDay, 29);
  EXPECT_EQ(time.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(time.wHour, 23);
  EXPECT_EQ(time.wMinute, 59);
  EXPECT_EQ(time.wSecond, 59);
  EXPECT_EQ(time.wMilliseconds, 999);
  GetSystemTime(&time);
  EXPECT_EQ(time.wYear, 2024);
  EXPECT_EQ(time.wMonth, 3);
  EXPECT_EQ(time.wDay, 1);
  EXPECT_EQ(time.wDayOfWeek, 5);
  EXPECT_EQ(time.wHour, 0);
  EXPECT_EQ(time.wMilliseconds, 0);
}

TEST(MachineIdentity, ThePerformanceCounterMovesOnByItsStepAtEachCall) {
  winsim::Machine machine;
  winsim::MachineIdentity& identity = winsim::IdentityOf(machine);
  identity.performanceCounter = 0x123456789LL;
  identity.performanceStep = 10;
  LARGE_INTEGER count = {};
  SetLastError(kMarker);
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(count.QuadPart, 0x123456789LL);
  EXPECT_TRUE(QueryPerformanceCounter(&count));
  EXPECT_EQ(count.QuadPart, 0x123456793LL);
}

TEST(MachineIdentity, TheComputerNameFollowsTheSizeProtocol) {
  winsim::Machine machine;
  winsim::IdentityOf(machine).computerName = L"HOST-0042";
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {L'#', L'#'};
  DWORD size = 9;  // no room for the terminator
  SetLastError(kMarker);
  EXPECT_FALSE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(name[0], L'#');

  size = MAX_COMPUTERNAME_LENGTH + 1;
  SetLastError(kMarker);
  EXPECT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(std::wstring(name), L"HOST-0042");
}

}  // namespace
