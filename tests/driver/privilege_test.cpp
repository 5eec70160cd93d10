// Enabling a privilege in the tool's token.
#include <gtest/gtest.h>

#include "driver/privileges.h"
#include "winsim/core/machine.h"
#include "winsim/win32.h"

namespace {

TEST(EnablePrivilege, EnablesAHeldPrivilegeAndClosesTheToken) {
  winsim::Machine machine;
  ASSERT_FALSE(machine.token.IsEnabled(L"SeDebugPrivilege"));
  SetLastError(0xdeadbeef);
  EXPECT_NE(EnablePrivilege(L"SeDebugPrivilege"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(machine.token.IsEnabled(L"SeDebugPrivilege"));
  EXPECT_FALSE(machine.token.IsEnabled(L"SeTakeOwnershipPrivilege"));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(EnablePrivilege, APrivilegeTheTokenLacksStillSucceedsButLeavesNotAllAssigned) {
  winsim::Machine machine;
  machine.token.MakeStandardUser();
  SetLastError(0xdeadbeef);
  EXPECT_NE(EnablePrivilege(L"SeDebugPrivilege"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
  EXPECT_FALSE(machine.token.Holds(L"SeDebugPrivilege"));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(EnablePrivilege, AnUnknownNameFailsAndClosesTheToken) {
  winsim::Machine machine;
  EXPECT_EQ(EnablePrivilege(L"SeNoSuchPrivilege"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
