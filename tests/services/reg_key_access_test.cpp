// Widening and restoring the access rights of registry keys that refuse
// reading, observed on the simulated machine's keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "services/reg_key_access.h"
#include "support/left_open.h"
#include "support/service_entries.h"
#include "winsim/machine/machine.h"

namespace {

const wchar_t kControlPath[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Locked";
const wchar_t kKeyPath[] = L"SYSTEM\\CurrentControlSet\\Services\\Locked";

class RegKeyAccessTest : public ::testing::Test {
 protected:
  winsim::Machine machine;

  RegKeyAccessTest() {
    // As after the run's start-up, which enables it.
    machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
  }

  LONG OpenForReading(const wchar_t* path = kKeyPath) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    if (key) RegCloseKey(key);
    return result;
  }

  // Nothing open, and no block but the cached process owner descriptor.
  void ExpectNothingLeftBehind() {
    EXPECT_THAT(support::LeftOpenBeyond(machine, {winsim::kProcessOwnerDescriptorBlock}), testing::IsEmpty());
  }
};

TEST_F(RegKeyAccessTest, KeyThatAllowsWriteDacIsWidenedWithoutAnOwnerChange) {
  struct Case {
    std::wstring security;
    const wchar_t* widened;
  } cases[] = {
      {scenario::kReadDeniedSecurity, L"O:SYG:SYD:(A;;0x60000;;;BA)(A;;KA;;;SY)(A;;KA;;;BA)"},
      // The largest ACL: kept ACEs and the allow would not fit, so the allow stands alone.
      {scenario::PaddedLockedSecurity(), L"O:SYG:SYD:(A;;KA;;;BA)"},
  };
  for (const Case& c : cases) {
    machine.registry.CreateKey(kControlPath, c.security);
    std::string before = machine.registry.SecurityBytes(kControlPath);
    ASSERT_EQ(OpenForReading(), ERROR_ACCESS_DENIED);
    {
      CRegKeyAccess access(kKeyPath);
      EXPECT_EQ(access.Recover(), 1) << c.widened;
      EXPECT_EQ(machine.registry.Security(kControlPath), c.widened);
      EXPECT_EQ(OpenForReading(), ERROR_SUCCESS);
      EXPECT_EQ(machine.handles.OpenCount(), 0u);
    }
    EXPECT_TRUE(machine.registry.SecurityBytes(kControlPath) == before) << c.widened;
    EXPECT_EQ(OpenForReading(), ERROR_ACCESS_DENIED);
  }
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, KeyThatRefusesWriteDacIsTakenOverAndHandedBackBeforeRecoverReturns) {
  // Handing a key back to an owner outside the token needs the restore privilege.
  machine.token.EnablePrivilege(L"SeRestorePrivilege");
  machine.registry.CreateKey(kControlPath, scenario::kOwnerReadableSecurity);
  std::string before = machine.registry.SecurityBytes(kControlPath);
  {
    CRegKeyAccess access(kKeyPath);
    EXPECT_EQ(access.Recover(), 1);
    EXPECT_EQ(machine.registry.Security(kControlPath), L"O:SYG:SYD:(A;;RC;;;BA)(A;;KA;;;SY)(A;;KA;;;BA)");
    EXPECT_EQ(OpenForReading(), ERROR_SUCCESS);
  }
  EXPECT_EQ(machine.registry.SecurityBytes(kControlPath), before);
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, OwnerOutsideTheTokenStaysWithTheProcessOwnerWithoutTheRestorePrivilege) {
  machine.registry.CreateKey(kControlPath, scenario::kOwnerReadableSecurity);
  {
    CRegKeyAccess access(kKeyPath);
    EXPECT_EQ(access.Recover(), 1);
    EXPECT_EQ(machine.registry.Security(kControlPath), L"O:BAG:SYD:(A;;RC;;;BA)(A;;KA;;;SY)(A;;KA;;;BA)");
  }
  EXPECT_EQ(machine.registry.Security(kControlPath), L"O:BAG:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)");
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, OwnerThatCannotBeReadIsReplacedForGoodWhileTheDaclComesBack) {
  machine.registry.CreateKey(kControlPath, scenario::kLockedSecurity);
  {
    CRegKeyAccess access(kKeyPath);
    EXPECT_EQ(access.Recover(), 1);
    EXPECT_EQ(machine.registry.Security(kControlPath), L"O:BAG:SYD:(A;;KA;;;SY)(A;;KA;;;BA)");
    EXPECT_EQ(OpenForReading(), ERROR_SUCCESS);
  }
  EXPECT_EQ(machine.registry.Security(kControlPath), L"O:BAG:SYD:(D;;KA;;;BA)(A;;KA;;;SY)");
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, WidenedDaclDropsOnlyPlainDenialsAndKeepsTheOrderOfTheRest) {
  struct Case {
    const wchar_t* dacl;
    const wchar_t* widened;
  } cases[] = {
      {L"D:", L"D:(A;;KA;;;BA)"},
      {L"D:(D;;KA;;;BA)(D;CI;KW;;;WD)", L"D:(A;;KA;;;BA)"},
      {L"D:(A;;KR;;;BU)(D;;KA;;;WD)(XD;;KA;;;AN)(D;CI;KW;;;BU)(A;CIIO;GA;;;CO)(A;;KA;;;SY)",
       L"D:(A;;KR;;;BU)(XD;;KA;;;AN)(A;CIIO;GA;;;CO)(A;;KA;;;SY)(A;;KA;;;BA)"},
      // An object ACE cannot join an ACL of the basic revision, so it is left out.
      {L"D:(OD;;KA;;;AN)(A;;KR;;;BU)", L"D:(A;;KR;;;BU)(A;;KA;;;BA)"},
  };
  for (const auto& c : cases) {
    std::wstring security = std::wstring(L"O:BAG:SY") + c.dacl;
    machine.registry.CreateKey(kControlPath, security);
    std::string before = machine.registry.SecurityBytes(kControlPath);
    {
      CRegKeyAccess access(kKeyPath);
      EXPECT_EQ(access.Recover(), 1) << c.dacl;
      EXPECT_EQ(machine.registry.Security(kControlPath), std::wstring(L"O:BAG:SY") + c.widened);
    }
    EXPECT_EQ(machine.registry.SecurityBytes(kControlPath), before) << c.dacl;
  }
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, FailedRecoverLeavesTheKeyAloneAndItsRecordWritesNothing) {
  machine.token = winsim::Token();  // take-ownership privilege not enabled
  machine.registry.CreateKey(kControlPath, scenario::kOwnerReadableSecurity);
  std::string before = machine.registry.SecurityBytes(kControlPath);
  {
    CRegKeyAccess access(kKeyPath);
    EXPECT_EQ(access.Recover(), 0);
    EXPECT_EQ(machine.registry.SecurityBytes(kControlPath), before);
    // Opened for writing meanwhile: a write-back now would show.
    machine.registry.SetSecurity(kControlPath, L"O:SYD:(A;;KA;;;WD)");
  }
  EXPECT_EQ(machine.registry.Security(kControlPath), L"O:SYD:(A;;KA;;;WD)");
  {
    CRegKeyAccess missing(L"SYSTEM\\CurrentControlSet\\Services\\Missing");
    EXPECT_EQ(missing.Recover(), 0);
  }
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, LongestServiceKeyPathIsTakenOverAndHandedBackUnderItsOwnName) {
  machine.token.EnablePrivilege(L"SeRestorePrivilege");
  // A 255-unit service name's Parameters key: 300 units. Cut where a 260-unit
  // buffer would cut it, with "MACHINE\\" before it, it names another key.
  std::wstring longPath = std::wstring(scenario::kServiceKeyPrefix) + std::wstring(255, L'A') + L"\\Parameters";
  ASSERT_EQ(longPath.size(), 300u);
  std::wstring shortPath = longPath.substr(0, 259 - 8);
  std::wstring longControl = L"HKLM\\" + longPath, shortControl = L"HKLM\\" + shortPath;
  machine.registry.CreateKey(shortControl, L"O:SYG:SYD:(D;;0x19;;;BA)(A;;KA;;;SY)");
  machine.registry.CreateKey(longControl, scenario::kOwnerReadableSecurity);
  std::string shortBefore = machine.registry.SecurityBytes(shortControl);
  std::string longBefore = machine.registry.SecurityBytes(longControl);
  {
    CRegKeyAccess access(longPath.c_str());
    EXPECT_EQ(access.Recover(), 1);
    EXPECT_EQ(OpenForReading(longPath.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(machine.registry.SecurityBytes(shortControl), shortBefore);
  }
  EXPECT_EQ(machine.registry.SecurityBytes(shortControl), shortBefore);
  EXPECT_EQ(machine.registry.SecurityBytes(longControl), longBefore);
  ExpectNothingLeftBehind();
}

// A key the journal cannot name by a full path would have no way back after a
// kill, so it is not changed, even when it allows WRITE_DAC.
TEST_F(RegKeyAccessTest, KeyBelowAnotherRootIsNeverChanged) {
  machine.registry.CreateKey(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Parent\\Open",
                             L"O:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)");
  machine.registry.CreateKey(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Parent\\Shut",
                             L"O:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)");
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Parent", 0, KEY_READ, &parent),
            ERROR_SUCCESS);
  {
    CRegKeyAccess open(parent, L"Open");
    EXPECT_EQ(open.Recover(), 0);
    EXPECT_EQ(machine.registry.Security(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Parent\\Open"),
              L"O:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)");
    CRegKeyAccess shut(parent, L"Shut");
    EXPECT_EQ(shut.Recover(), 0);
    EXPECT_EQ(machine.registry.Security(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Parent\\Shut"),
              L"O:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)");
  }
  EXPECT_EQ(machine.registry.Security(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Parent\\Open"),
            L"O:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)");
  RegCloseKey(parent);
  ExpectNothingLeftBehind();
}

TEST_F(RegKeyAccessTest, ProcessOwnerIsFetchedOnceForTheWholeRun) {
  machine.registry.CreateKey(kControlPath, L"O:BAG:SYD:(D;;KR;;;BA)");
  {
    CRegKeyAccess access(kKeyPath);
    ASSERT_EQ(access.Recover(), 1);
  }
  EXPECT_EQ(machine.LocalBlockCount(), 1u);
  // A later change of the token's owner does not reach the cached descriptor.
  machine.token.owner = L"S-1-5-18";
  {
    CRegKeyAccess access(kKeyPath);
    ASSERT_EQ(access.Recover(), 1);
    EXPECT_EQ(machine.registry.Security(kControlPath), L"O:BAG:SYD:(A;;KA;;;BA)");
  }
  EXPECT_EQ(machine.LocalBlockCount(), 1u);
  EXPECT_EQ(machine.handles.OpenCount(), 0u);
}

}  // namespace
