// Enabling a privilege in the tool's token, and what the caller learns of it.
#include <gtest/gtest.h>

#include <functional>

#include "driver/privileges.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

TEST(EnablePrivilege, SaysWhetherThePrivilegeIsEnabledNotHeldOrCouldNotBeAsked) {
  struct Case {
    const char* what;
    const wchar_t* name;
    std::function<void(winsim::Machine&)> arrange;
    PrivilegeResult result;
    bool enabled;
  };
  const Case cases[] = {
      {"an administrator's token", L"SeDebugPrivilege", [](winsim::Machine&) {}, PrivilegeResult::kEnabled, true},
      {"a standard user's token", L"SeDebugPrivilege", [](winsim::Machine& m) { m.token.MakeStandardUser(); },
       PrivilegeResult::kNotHeld, false},
      {"a token that cannot be opened", L"SeDebugPrivilege",
       [](winsim::Machine& m) { m.token.openError = ERROR_ACCESS_DENIED; }, PrivilegeResult::kFailed, false},
      {"a privilege that cannot be looked up", L"SeDebugPrivilege",
       [](winsim::Machine& m) { m.token.lookupError = ERROR_NO_SUCH_PRIVILEGE; }, PrivilegeResult::kFailed, false},
      {"an unknown name", L"SeNoSuchPrivilege", [](winsim::Machine&) {}, PrivilegeResult::kFailed, false},
  };
  for (const Case& c : cases) {
    winsim::Machine machine;
    c.arrange(machine);
    EXPECT_EQ(EnablePrivilege(c.name), c.result) << c.what;
    EXPECT_EQ(machine.token.IsEnabled(L"SeDebugPrivilege"), c.enabled) << c.what;
    EXPECT_FALSE(machine.token.IsEnabled(L"SeTakeOwnershipPrivilege")) << c.what;
    EXPECT_TRUE(machine.OpenResources().empty()) << c.what;
  }
}

}  // namespace
