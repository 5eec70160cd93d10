// The 64-bit build's key journal: in HKLM\SOFTWARE itself (the 64-bit view,
// where the 32-bit build writes it too), and put back by the next run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/journal_keys.h"
#include "support/service_entries.h"
#include "support/whole_run.h"

namespace {

TEST(Journal64, AKeyLeftWidenedByAKilledRunIsInThe64BitViewAndPutBackByTheNextRun) {
  support::WholeRun run;
  scenario::Service hidden;
  hidden.name = L"Hidden";
  hidden.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(run.machine, hidden);
  const std::wstring key = scenario::ControlPath(L"Hidden");
  const auto before = support::WithoutEventSource(run.machine.registry.SecuritySnapshot());
  // Killed as it puts the widened key back: the widening is done.
  int changes = 0;
  run.machine.onChange = [&](const std::wstring& change) {
    if (change == L"RegSetKeySecurity " + key && ++changes == 2) run.Kill();
  };
  ASSERT_TRUE(run.RunUntilKilled({L"-s"}));
  run.machine.onChange = nullptr;

  EXPECT_NE(run.machine.registry.Security(key), scenario::kReadDeniedSecurity);
  auto journal = run.machine.registry.Find(support::kJournal);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->flushedValues.size(), 1u);
  EXPECT_EQ(journal->flushedValues[0].name, support::JournalEntryName(key));
  EXPECT_FALSE(run.machine.registry.KeyExists(L"HKLM\\SOFTWARE\\Wow6432Node\\KarvelonRemover"));

  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_TRUE(support::WithoutEventSource(run.machine.registry.SecuritySnapshot()) == before);
  EXPECT_THAT(run.DebugMessages(),
              testing::Contains(L"Restored the access rights of " + support::JournalEntryName(key) +
                                L", left changed by an earlier run that was cut short.\n"));
  EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
              testing::HasSubstr("Services\\\\Hidden\",\n      \"file\""));
}

}  // namespace
