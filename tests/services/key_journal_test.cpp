// The key journal around CRegKeyAccess: the original owner and DACL are in
// HKLM\SOFTWARE\KarvelonRemover\Journal, flushed, before a key's security
// changes, and gone once the key is back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/reg_key_access.h"
#include "support/journal_keys.h"
#include "support/left_open.h"
#include "support/service_entries.h"
#include "winsim/machine/machine.h"
#include "winsim/security/security.h"
#include "winsim/system/system.h"

namespace {

const wchar_t kControlPath[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Locked";
const wchar_t kKeyPath[] = L"SYSTEM\\CurrentControlSet\\Services\\Locked";
const std::wstring kEntryName = support::JournalEntryName(kControlPath);
using support::kJournal;
using support::kJournalSecurity;
using support::kToolKey;

// A journal entry's descriptor as text, "" when the entry is not there.
std::wstring EntryText(const std::vector<winsim::Registry::Value>& values, const std::wstring& name) {
  for (const auto& value : values)
    if (value.name == name) {
      EXPECT_EQ(value.type, 3u) << "REG_BINARY";
      winsim::SecurityParts parts;
      if (!winsim::security::ReadDescriptor(value.data.data(), parts)) return L"unreadable";
      return winsim::security::ToSddl(parts);
    }
  return L"";
}

class KeyJournalTest : public ::testing::Test {
 protected:
  winsim::Machine machine;

  KeyJournalTest() {
    machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
    machine.token.EnablePrivilege(L"SeRestorePrivilege");
  }

  LONG OpenForReading() {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key);
    if (key) RegCloseKey(key);
    return result;
  }
};

TEST_F(KeyJournalTest, TheOriginalIsOnDiskBeforeEachChangeAndGoneWhenTheKeyIsBack) {
  struct Case {
    const wchar_t* security;
    // Each change in order, with the flushed entry at that moment.
    std::vector<std::wstring> changes;
  } cases[] = {
      // The DACL alone changes: owner and DACL are journaled first.
      {scenario::kReadDeniedSecurity,
       {L"RegSetKeySecurity O:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)(A;;KA;;;SY)",
        L"RegSetKeySecurity O:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)(A;;KA;;;SY)"}},
      // Taken over and handed back: journaled before the owner changes.
      {scenario::kOwnerReadableSecurity,
       {L"SetNamedSecurityInfoW O:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)",
        L"RegSetKeySecurity O:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)",
        L"SetNamedSecurityInfoW O:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)",
        L"RegSetKeySecurity O:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)"}},
      // Not even the owner can be read: it is taken with no way back (and
      // nothing to journal), and the DACL is journaled before it changes.
      {scenario::kLockedSecurity,
       {L"SetNamedSecurityInfoW ", L"RegSetKeySecurity D:(D;;KA;;;BA)(A;;KA;;;SY)",
        L"RegSetKeySecurity D:(D;;KA;;;BA)(A;;KA;;;SY)"}},
  };
  for (bool wow64 : {false, true}) {
    for (const Case& c : cases) {
      winsim::Machine& m = machine;
      winsim::SystemOf(m).wow64 = wow64;
      m.registry.CreateKey(kControlPath, c.security);
      std::vector<std::wstring> changes;
      m.onChange = [&](const std::wstring& change) {
        std::wstring function = change.substr(0, change.find(L' '));
        if (change.substr(function.size() + 1) != kControlPath) return;  // the journal's own keys
        auto journal = m.registry.Find(kJournal);
        changes.push_back(function + L" " + (journal ? EntryText(journal->flushedValues, kEntryName) : L""));
        if (journal) {
          EXPECT_EQ(m.registry.Security(kJournal), kJournalSecurity);
        }
        // Both builds write the 64-bit view.
        EXPECT_FALSE(m.registry.KeyExists(L"HKLM\\SOFTWARE\\Wow6432Node\\KarvelonRemover"));
      };
      {
        CRegKeyAccess access(kKeyPath);
        EXPECT_EQ(access.Recover(), 1) << c.security;
        EXPECT_EQ(OpenForReading(), ERROR_SUCCESS);
      }
      m.onChange = nullptr;
      EXPECT_EQ(changes, c.changes) << c.security << " wow64 " << wow64;
      // The key as it was; the empty journal and its parent leave no trace.
      // (An owner that could not be read stays with the process owner.)
      EXPECT_EQ(m.registry.Security(kControlPath), c.security == scenario::kLockedSecurity
                                                       ? std::wstring(L"O:BAG:SYD:(D;;KA;;;BA)(A;;KA;;;SY)")
                                                       : std::wstring(c.security));
      EXPECT_FALSE(m.registry.KeyExists(kToolKey)) << c.security;
      m.registry.DeleteKey(kControlPath);
    }
  }
  EXPECT_THAT(support::LeftOpenBeyond(machine, {winsim::kProcessOwnerDescriptorBlock}), testing::IsEmpty());
}

TEST_F(KeyJournalTest, AKeyIsNotChangedWhenTheJournalCannotTakeItsOriginal) {
  const std::wstring untrusted[] = {
      L"O:BAG:SYD:P(A;;KA;;;BA)(A;;KA;;;SY)(A;;KR;;;BU)",  // readable by users
      L"O:BUG:SYD:P(A;;KA;;;BA)(A;;KA;;;SY)",              // owned by users
      L"O:BAG:SYD:P(A;;KA;;;BA)(OA;;KA;;;WD)",             // an object ACE for everyone
      L"O:BAG:SYD:NO_ACCESS_CONTROL",                      // open to all
  };
  for (const std::wstring& journalSecurity : untrusted) {
    machine.registry.CreateKey(kControlPath, scenario::kOwnerReadableSecurity);
    machine.registry.CreateKey(kJournal, journalSecurity);
    auto before = machine.registry.SecuritySnapshot();
    {
      CRegKeyAccess access(kKeyPath);
      EXPECT_EQ(access.Recover(), 0) << journalSecurity;
    }
    EXPECT_TRUE(machine.registry.SecuritySnapshot() == before) << journalSecurity;
    EXPECT_TRUE(machine.registry.Find(kJournal)->values.empty());
    machine.registry.DeleteKey(kToolKey);
  }

  // An entry an earlier run left holds the truer original: the key waits
  // for the next run's restore, untouched, and the entry stays as it is.
  machine.registry.CreateKey(kControlPath, scenario::kReadDeniedSecurity);
  machine.registry.CreateKey(kJournal, kJournalSecurity);
  machine.registry.SetValue(kJournal, kEntryName, 3, "earlier");
  {
    CRegKeyAccess access(kKeyPath);
    EXPECT_EQ(access.Recover(), 0);
  }
  EXPECT_EQ(machine.registry.Security(kControlPath), scenario::kReadDeniedSecurity);
  EXPECT_EQ(machine.registry.Find(kJournal)->FindValue(kEntryName)->data, "earlier");

  // A standard user cannot create the journal: nothing changes.
  machine.registry.DeleteKey(kToolKey);
  machine.token.MakeStandardUser();
  machine.registry.CreateKey(kControlPath, L"O:BUG:SYD:(D;;0x19;;;BU)(A;;0x60000;;;BU)");
  {
    CRegKeyAccess access(kKeyPath);
    EXPECT_EQ(access.Recover(), 0);
  }
  EXPECT_EQ(machine.registry.Security(kControlPath), L"O:BUG:SYD:(D;;0x19;;;BU)(A;;0x60000;;;BU)");
  EXPECT_FALSE(machine.registry.KeyExists(kToolKey));
}

}  // namespace
