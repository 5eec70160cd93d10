// Named mutexes in the object namespace that machines of one computer share.
#include <gtest/gtest.h>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kName[] = L"Global\\KarvelonTest";

HANDLE Create(const wchar_t* name, DWORD expectedError) {
  SetLastError(kMarker);
  HANDLE handle = CreateMutexW(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), expectedError);
  return handle;
}

TEST(NamedMutexTest, ASecondCreateOpensTheSameMutexUntilEveryHandleIsClosed) {
  winsim::Machine machine;
  HANDLE first = Create(kName, ERROR_SUCCESS);
  ASSERT_NE(first, nullptr);
  HANDLE second = Create(kName, ERROR_ALREADY_EXISTS);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(machine.OpenResources(), (std::vector<std::string>{"mutex Global\\KarvelonTest", "mutex Global\\KarvelonTest"}));
  // Another name, and names differ in case.
  HANDLE other = Create(L"Global\\karvelontest", ERROR_SUCCESS);
  CloseHandle(other);
  CloseHandle(first);
  EXPECT_TRUE(machine.objects->Exists(kName));
  CloseHandle(second);
  EXPECT_FALSE(machine.objects->Exists(kName));
  HANDLE again = Create(kName, ERROR_SUCCESS);
  CloseHandle(again);
}

TEST(NamedMutexTest, AMachineOfTheSameComputerSeesTheFirstMachinesMutex) {
  winsim::Machine first;
  HANDLE held = Create(kName, ERROR_SUCCESS);
  {
    winsim::Machine second(winsim::Machine::SameComputer{first});
    EXPECT_EQ(&winsim::Machine::Current(), &second);
    HANDLE seen = Create(kName, ERROR_ALREADY_EXISTS);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(second.OpenResources(), std::vector<std::string>{"mutex Global\\KarvelonTest"});
    EXPECT_EQ(first.OpenResources(), std::vector<std::string>{"mutex Global\\KarvelonTest"});
  }
  // The second machine's handle went with it; the first one's mutex stays.
  EXPECT_EQ(&winsim::Machine::Current(), &first);
  EXPECT_TRUE(first.objects->Exists(kName));
  CloseHandle(held);
  EXPECT_FALSE(first.objects->Exists(kName));
}

TEST(NamedMutexTest, AnotherAccountsMutexIsDeniedAndARefusedPrefixFailsTheGlobalName) {
  winsim::Machine machine;
  machine.objects->HoldMutex(kName, true);
  EXPECT_EQ(Create(kName, ERROR_ACCESS_DENIED), nullptr);
  machine.objects->ReleaseHeld(kName);
  EXPECT_FALSE(machine.objects->Exists(kName));

  machine.objects->globalPrefixError = ERROR_PATH_NOT_FOUND;
  EXPECT_EQ(Create(kName, ERROR_PATH_NOT_FOUND), nullptr);
  machine.objects->HoldMutex(L"KarvelonTest");
  HANDLE plain = Create(L"KarvelonTest", ERROR_ALREADY_EXISTS);
  ASSERT_NE(plain, nullptr);
  CloseHandle(plain);
  EXPECT_THROW(CreateMutexW(nullptr, FALSE, L"Local\\KarvelonTest"), winsim::UnmodeledCall);
}

}  // namespace
