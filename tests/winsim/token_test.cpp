// The process token as the tool's privilege step sees it.
#include <gtest/gtest.h>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// Shows whether a call touched the last error. AdjustTokenPrivileges differs from the other calls
// here: it writes the last error even when it succeeds.
const DWORD kMarker = 0xdeadbeef;

// Builds a request to enable one privilege. TOKEN_PRIVILEGES has room for a single entry, so the
// count has to stay 1; a longer list would need a larger block of memory.
TOKEN_PRIVILEGES EnableEntry(LUID luid) {
  TOKEN_PRIVILEGES state{};
  state.PrivilegeCount = 1;
  state.Privileges[0].Luid = luid;
  state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  return state;
}

TEST(Token, OpenProcessTokenGivesACountedHandle) {
  winsim::Machine machine;
  HANDLE token = nullptr;
  SetLastError(kMarker);
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), kMarker);
  // Counted means that the open handle is listed among the machine's resources until it is closed,
  // so a forgotten one would show.
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"token"});
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(Token, LookupPrivilegeValueKnowsWindowsValuesAndRejectsUnknownNames) {
  winsim::Machine machine;
  // The third entry repeats the first in lower case and expects the same value, so names are
  // matched without regard to case.
  struct {
    const wchar_t* name;
    DWORD luid;
  } known[] = {{L"SeDebugPrivilege", 20}, {L"SeTakeOwnershipPrivilege", 9}, {L"sedebugprivilege", 20}};
  for (const auto& entry : known) {
    // Both halves start nonzero, so the checks show that the call writes the high part too and
    // does not just leave a zero there.
    LUID luid{0x55, 0x66};
    SetLastError(kMarker);
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, entry.name, &luid));
    EXPECT_EQ(GetLastError(), kMarker);
    EXPECT_EQ(luid.LowPart, entry.luid);
    EXPECT_EQ(luid.HighPart, 0);
  }
  LUID luid{0x55, 0x66};
  SetLastError(kMarker);
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
  // A failed lookup leaves the caller's value as it was.
  EXPECT_EQ(luid.LowPart, 0x55u);
}

TEST(Token, AdjustEnablesAHeldPrivilegeAndReportsAMissingOne) {
  winsim::Machine machine;
  machine.token.MakeStandardUser();
  // The 9 has to match the LUID in the request below, because a request identifies a privilege by
  // number and not by name. SeDebugPrivilege, number 20, is deliberately not added.
  machine.token.privileges.push_back({L"SeTakeOwnershipPrivilege", 9, false});
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));

  TOKEN_PRIVILEGES held = EnableEntry(LUID{9, 0});
  SetLastError(kMarker);
  // Full success replaces the marker with ERROR_SUCCESS. A caller needs that, since the return
  // value is TRUE in both cases of this test.
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &held, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(machine.token.IsEnabled(L"SeTakeOwnershipPrivilege"));

  // The call succeeds; only the last error says that nothing was assigned.
  TOKEN_PRIVILEGES missing = EnableEntry(LUID{20, 0});
  SetLastError(kMarker);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &missing, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
  // Asking for a privilege the token lacks must not add it.
  EXPECT_FALSE(machine.token.Holds(L"SeDebugPrivilege"));
  CloseHandle(token);
}

TEST(Token, AdjustNeedsTheAdjustRightAndAnOpenHandle) {
  winsim::Machine machine;
  HANDLE token = nullptr;
  // Opened for queries alone, so the adjustment fails for want of TOKEN_ADJUST_PRIVILEGES on the
  // handle, whatever the token holds.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES state = EnableEntry(LUID{20, 0});
  SetLastError(kMarker);
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &state, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(machine.token.IsEnabled(L"SeDebugPrivilege"));
  CloseHandle(token);

  SetLastError(kMarker);
  // The same request on the closed handle gives a different error, so a caller can tell a missing
  // right from a dead handle.
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &state, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The three forms are disabling all privileges at once, asking for the previous state, and looking
// a name up on another computer. Each throws instead of returning an answer that the code under
// test might believe.
TEST(Token, UnmodeledFormsFailLoudly) {
  winsim::Machine machine;
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES state = EnableEntry(LUID{20, 0});
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  EXPECT_THROW(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr), winsim::UnmodeledCall);
  EXPECT_THROW(AdjustTokenPrivileges(token, FALSE, &state, sizeof previous, &previous, &length),
               winsim::UnmodeledCall);
  EXPECT_THROW(LookupPrivilegeValueW(L"\\\\other", L"SeDebugPrivilege", &state.Privileges[0].Luid),
               winsim::UnmodeledCall);
  CloseHandle(token);
}

}  // namespace
