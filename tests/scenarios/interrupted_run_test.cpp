// Runs cut short: a kill at any change leaves every changed key in the
// journal and its Debug.log lines on disk, and the next run puts the keys
// back, says so and still reports what it finds; journal entries that cannot
// be put back or do not parse stay and withhold the verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "log/debug_agent.h"
#include "support/infected_run.h"
#include "support/journal_keys.h"
#include "support/models.h"
#include "support/run_lock_holder.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/win32.h"

namespace {

using testing::HasSubstr;
using testing::Not;

using support::kJournal;
using support::kJournalSecurity;
using support::kToolKey;
const wchar_t kSummary[] = L"C:\\work\\ZelvaneLog\\Summary.json";
const wchar_t kClean[] = L"Congratulations! Your system is clean!";

std::wstring EntryName(const std::wstring& controlPath) { return support::JournalEntryName(controlPath); }

bool IsJournalKey(const std::wstring& path) { return path.rfind(kToolKey, 0) == 0; }

// Keys whose security differs from `before`, the journal's own aside.
std::vector<std::wstring> ChangedKeys(const winsim::Machine& machine, const std::map<std::wstring, std::string>& before) {
  std::vector<std::wstring> changed;
  for (const auto& key : machine.registry.SecuritySnapshot())
    if (!IsJournalKey(key.first) && before.count(key.first) && before.at(key.first) != key.second)
      changed.push_back(key.first);
  return changed;
}

std::string Summary(const support::WholeRun& run) { return run.machine.files.Contents(kSummary); }

// Two services behind keys that refuse reading: one whose DACL the tool can
// write, one whose Parameters key must be taken over first.
void AddLockedServices(winsim::Machine& machine) {
  scenario::Service hidden;
  hidden.name = L"Hidden";
  hidden.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(machine, hidden);
  scenario::Service taken;
  taken.name = L"Taken";
  taken.serviceDll = L"C:\\Windows\\System32\\other.dll";
  taken.parametersSecurity = scenario::kOwnerReadableSecurity;
  scenario::AddService(machine, taken);
}

// The Debug.log line as the run printed it.
std::wstring Line(const std::wstring& text) { return text + L"\n"; }

std::string JsonText(const std::wstring& text) {
  std::string json;
  for (wchar_t unit : text) json += unit == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(unit));
  return json;
}

TEST(InterruptedRun, KilledAtAnyChangeOfAKeyTheNextRunPutsEveryKeyBackAndReportsEveryService) {
  int killedRuns = 0;
  int killedWithAKeyChanged = 0;
  for (int killAt = 1;; ++killAt) {
    support::WholeRun run;
    AddLockedServices(run.machine);
    const auto before = support::WithoutEventSource(run.machine.registry.SecuritySnapshot());
    int changes = 0;
    run.machine.onChange = [&](const std::wstring& change) {
      if (change.find(L"\\Services\\") != std::wstring::npos && ++changes == killAt) run.Kill();
    };
    if (!run.RunUntilKilled({L"-s"})) break;
    ++killedRuns;
    run.machine.onChange = nullptr;

    // Every key changed so far is in the journal on disk, and Debug.log on
    // disk names it.
    std::vector<std::wstring> journaled;
    if (auto journal = run.machine.registry.Find(kJournal))
      for (const auto& value : journal->flushedValues) journaled.push_back(value.name);
    std::vector<std::wstring> onDisk = run.DebugMessages();
    for (const std::wstring& key : ChangedKeys(run.machine, before)) {
      ++killedWithAKeyChanged;
      EXPECT_THAT(journaled, testing::Contains(EntryName(key))) << killAt;
      EXPECT_THAT(onDisk, testing::Contains(Line(L"need change acl for " + key.substr(5)))) << killAt;
    }

    EXPECT_EQ(run.Run({L"-s"}), 0);
    EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == before) << killAt;
    EXPECT_FALSE(run.machine.registry.KeyExists(kToolKey)) << killAt;
    std::vector<std::wstring> messages = run.DebugMessages();
    std::string restoredKeys = "  \"restoredKeys\": [";
    for (size_t k = 0; k < journaled.size(); ++k) {
      EXPECT_THAT(messages, testing::Contains(Line(L"Restored the access rights of " + journaled[k] +
                                                   L", left changed by an earlier run that was cut short.")));
      restoredKeys += (k ? ",\n    \"" : "\n    \"") + JsonText(journaled[k]) + "\"";
    }
    restoredKeys += journaled.empty() ? "],\n" : "\n  ],\n";
    std::string summary = Summary(run);
    EXPECT_THAT(summary, HasSubstr(restoredKeys)) << killAt;
    EXPECT_THAT(summary, HasSubstr("Services\\\\Hidden\",\n")) << killAt;
    EXPECT_THAT(summary, HasSubstr("Services\\\\Taken\",\n")) << killAt;
    EXPECT_THAT(summary, HasSubstr("\"verdict\": \"infected\"")) << killAt;
  }
  // Widen and restore, for a key and for a key taken over: six changes.
  EXPECT_EQ(killedRuns, 6);
  EXPECT_GT(killedWithAKeyChanged, 0);
}

// After a run whose verdict the journal withheld: the one entry it left.
winsim::Registry::Value EntryLeft(const support::WholeRun& run) {
  EXPECT_THAT(run.ReportText(), Not(HasSubstr(kClean)));
  auto journal = run.machine.registry.Find(kJournal);
  if (!journal || journal->values.size() != 1) {
    ADD_FAILURE() << "the journal does not hold one entry";
    return {};
  }
  return journal->values[0];
}

// A self-relative descriptor (owner, group, DACL) as the registry gives it.
std::string DescriptorOf(winsim::Machine& machine, const std::wstring& sddl) {
  machine.registry.CreateKey(L"HKLM\\SYSTEM\\Scratch", sddl);
  std::string bytes = machine.registry.SecurityBytes(L"HKLM\\SYSTEM\\Scratch");
  machine.registry.DeleteKey(L"HKLM\\SYSTEM\\Scratch");
  return bytes;
}

// A journal as an earlier run leaves it, with the given entries.
void PutJournal(winsim::Machine& machine, const std::vector<winsim::Registry::Value>& entries,
                const wchar_t* security = kJournalSecurity) {
  machine.registry.CreateKey(kJournal, security);
  for (const auto& entry : entries) machine.registry.SetValue(kJournal, entry.name, entry.type, entry.data);
}

TEST(InterruptedRun, AKeyThatCannotBePutBackStaysJournaledAndWithholdsTheVerdict) {
  support::WholeRun run;
  const std::wstring widened = L"O:SYG:SYD:(A;;0x60000;;;BA)(A;;KA;;;BA)";
  const std::wstring original = L"O:SYG:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)";
  const std::wstring back = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Back";
  const std::wstring damaged = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Damaged";
  run.machine.registry.CreateKey(back, widened);
  run.machine.registry.CreateKey(damaged, widened);
  run.machine.registry.SetOpenError(damaged, 1010);
  const std::string descriptor = DescriptorOf(run.machine, original);
  PutJournal(run.machine, {{EntryName(back), 3, descriptor},
                           {EntryName(damaged), 3, descriptor},
                           {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Gone", 3, descriptor}});

  EXPECT_EQ(run.Run({L"-s"}), 0);

  EXPECT_EQ(run.machine.registry.Security(back), original);
  std::vector<std::wstring> messages = run.DebugMessages();
  EXPECT_THAT(messages, testing::Contains(Line(L"Restored the access rights of " + EntryName(back) +
                                               L", left changed by an earlier run that was cut short.")));
  EXPECT_THAT(messages, testing::Contains(Line(L"Warning: the access rights of " + EntryName(damaged) +
                                               L" could not be put back [1010], so the key stays in the journal "
                                               L"and this scan is incomplete.")));
  EXPECT_THAT(messages, testing::Contains(Line(L"The key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services"
                                               L"\\Gone, left changed by an earlier run that was cut short, no "
                                               L"longer exists.")));
  EXPECT_EQ(EntryLeft(run).name, EntryName(damaged));
  std::string summary = Summary(run);
  EXPECT_THAT(summary, HasSubstr("  \"restoredKeys\": [\n"
                                 "    \"HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\CurrentControlSet\\\\Services\\\\Back\"\n"
                                 "  ],\n"));
  EXPECT_THAT(summary, HasSubstr("\"verdict\": \"incomplete\""));
}

TEST(InterruptedRun, AnEntryThatDoesNotParseIsNeverAppliedAndStays) {
  const std::wstring target = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Target";
  const std::wstring current = L"O:BAG:SYD:(A;;KA;;;BA)(A;;KA;;;SY)";
  std::string whole;
  {
    winsim::Machine scratch;
    whole = DescriptorOf(scratch, L"O:SYG:SYD:(A;;KA;;;WD)");
  }
  std::string offsetOutside = whole;
  offsetOutside[16] = static_cast<char>(0xF0);  // the DACL's offset, past the end
  std::string aclTooLong = whole;
  aclTooLong[whole.size() - 1] = 0;
  const struct {
    std::wstring name;
    uint32_t type;
    std::string data;
  } entries[] = {
      {EntryName(target), 3, whole.substr(0, whole.size() - 4)},  // cut short
      {EntryName(target), 3, offsetOutside},
      {EntryName(target), 3, std::string("not a descriptor")},
      {EntryName(target), 4, std::string("\x01\x00\x00\x00", 4)},  // not binary
      {L"SYSTEM\\CurrentControlSet\\Services\\Target", 3, whole},  // no root
      {L"HKEY_SOMEWHERE\\Target", 3, whole},
  };
  for (const auto& entry : entries) {
    support::WholeRun run;
    run.machine.registry.CreateKey(target, current);
    PutJournal(run.machine, {{entry.name, entry.type, entry.data}});

    EXPECT_EQ(run.Run({L"-s"}), 0);

    EXPECT_EQ(run.machine.registry.Security(target), current) << entry.name;
    EXPECT_THAT(run.DebugMessages(),
                testing::Contains(Line(L"Warning: the journal entry " + entry.name +
                                       L" does not hold a key's access rights, so it is left as it is and this scan "
                                       L"is incomplete.")));
    EXPECT_EQ(EntryLeft(run).data, entry.data);
  }
}

// A journal open to others than administrators is never trusted: nothing is
// put back from it, and no key is widened with it. One a standard user's run
// cannot read is left for a run with the rights.
TEST(InterruptedRun, AJournalTheRunCannotUseIsLeftAsItIsAndNoKeyIsWidened) {
  const struct {
    const wchar_t* journalSecurity;
    bool standardUser;
    const wchar_t* warning;
  } cases[] = {
      {L"O:BAG:SYD:P(A;;KA;;;BA)(A;;KA;;;BU)", false,
       L"Warning: the journal HKEY_LOCAL_MACHINE\\SOFTWARE\\KarvelonRemover\\Journal can be changed by others than "
       L"Administrators and SYSTEM, so no key is put back from it or widened by this run, and this scan is "
       L"incomplete."},
      {kJournalSecurity, true,
       L"Warning: the journal HKEY_LOCAL_MACHINE\\SOFTWARE\\KarvelonRemover\\Journal cannot be read [5], so keys an "
       L"earlier run changed may stay changed and this scan is incomplete."},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    AddLockedServices(run.machine);
    const std::wstring target = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Target";
    run.machine.registry.CreateKey(target, L"O:BAG:SYD:(A;;KA;;;BA)");
    PutJournal(run.machine, {{EntryName(target), 3, DescriptorOf(run.machine, L"O:BAG:SYD:(A;;KA;;;WD)")}},
               c.journalSecurity);
    if (c.standardUser) {
      // A standard user runs only where the lock is the global mutex.
      support::WithoutPrivateNamespaces(run.machine);
      run.machine.token.MakeStandardUser();
    }
    const auto before = support::WithoutEventSource(run.machine.registry.SecuritySnapshot());

    EXPECT_EQ(run.Run({L"-s"}), 0);

    EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == before) << c.warning;
    EXPECT_THAT(run.DebugMessages(), testing::Contains(Line(c.warning)));
    EXPECT_THAT(run.DebugMessages(),
                testing::Contains(L"Change acl for SYSTEM\\CurrentControlSet\\Services\\Hidden fail\n"));
    EXPECT_EQ(run.machine.registry.Find(kJournal)->values.size(), 1u);
  }
}

TEST(InterruptedRun, DebugLogHoldsEveryLineGivenBeforeEachChangeToTheMachine) {
  support::InfectedRun r;
  // Two, so that a line comes between the starts.
  for (const wchar_t* name : {L"StoppedA", L"StoppedB"})
    r.run.machine.services.Add(name, name, L"%SystemRoot%\\system32\\svchost.exe -k netsvcs", SERVICE_AUTO_START)
        .type = SERVICE_WIN32_SHARE_PROCESS;
  r.run.WriteOptions("[options]\r\nClean=1\r\nRestartService=1\r\n");
  // At each change: Debug.log as it is on disk then, and a mark in the log
  // at that point, so the lines given before it are known afterwards.
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> seen;
  r.run.machine.onChange = [&](const std::wstring& change) {
    std::string bytes;
    r.run.machine.files.ReadBytes(support::WholeRun::kDebugLog, bytes);
    seen.push_back({change, support::DecodeDebugLog(r.run.machine, bytes)});
    CDebugAgent::GetInstance()->Print(0, L"-- %d %s\n", static_cast<int>(seen.size()), change.c_str());
  };

  r.run.Run({L"-s"});
  r.run.machine.onChange = nullptr;

  const std::vector<std::wstring> final = r.run.DebugMessages();
  std::vector<std::wstring> kinds;
  for (size_t k = 0; k < seen.size(); ++k) {
    const auto& entry = seen[k];
    auto mark = std::find(final.begin(), final.end(), L"-- " + std::to_wstring(k + 1) + L" " + entry.first + L"\n");
    ASSERT_NE(mark, final.end()) << entry.first;
    std::vector<std::wstring> given(final.begin(), mark);
    given.erase(std::remove_if(given.begin(), given.end(),
                               [](const std::wstring& m) { return m.rfind(L"-- ", 0) == 0; }),
                given.end());
    std::vector<std::wstring> onDisk = entry.second;
    onDisk.erase(std::remove_if(onDisk.begin(), onDisk.end(),
                                [](const std::wstring& m) { return m.rfind(L"-- ", 0) == 0; }),
                 onDisk.end());
    EXPECT_EQ(onDisk, given) << entry.first;
    kinds.push_back(entry.first.substr(0, entry.first.find(L' ')));
  }
  for (const wchar_t* kind :
       {L"RegSetKeySecurity", L"TerminateThread", L"WriteProcessMemory", L"CreateProcessW", L"StartServiceW"})
    EXPECT_THAT(kinds, testing::Contains(std::wstring(kind)));
}

}  // namespace
