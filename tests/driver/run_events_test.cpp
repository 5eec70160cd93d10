// The run's events in the Application log: one per outcome (its id and type
// follow the exit code) and one per finding, with the values as insertion
// strings; the source's registration; EventLog=0; failures as notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "karvelon_version.h"
#include "support/outcomes.h"
#include "support/run_lock_holder.h"
#include "support/whole_run.h"
#include "winsim/eventlog/event_log.h"

namespace {

using namespace outcomes;
using Arrange = std::function<void(support::WholeRun&)>;
using Strings = std::vector<std::wstring>;

// The tests read this file back through SummaryText, and its path is also the first of the three
// strings that end each expected event.
const wchar_t kRecord[] = L"C:\\work\\ZelvaneLog\\Summary.json";
// The path a registration must name; the registry stores it as UTF-16, so the comparison goes
// through Utf16.
const wchar_t kProgram[] = L"C:\\work\\KarvelonRemover.exe";
// Insertion strings are matched by position, so the order here must stay that of the event. The
// version comes from the header and follows a version change by itself, while the architecture is
// a fixed literal.
const Strings kTail = {kRecord, KARVELON_VERSION_WIDE, L"x86"};

// Takes the list by value, so the entries of a case table stay unchanged when a case runs more
// than once.
Strings WithTail(Strings values) {
  values.insert(values.end(), kTail.begin(), kTail.end());
  return values;
}

// The outcome comes first in this list and a finding after it; the tests index it on that basis.
// The reference points into the machine, so it must not outlive the run.
const std::vector<winsim::ReportedEvent>& Events(support::WholeRun& run) {
  return winsim::EventLogOf(run.machine).events;
}

std::string SummaryText(const support::WholeRun& run) { return run.machine.files.Contents(kRecord); }

// The run id as the record holds it.
std::wstring RunIdInSummary(const support::WholeRun& run) {
  // Looks for the key with the exact spacing of the record's JSON. The marker is 10 characters
  // long, which is what the offset skips, and the id then reaches to the next quote. Without a
  // marker the result is "?", so the comparison with the event fails instead of reading from a
  // wrong place.
  std::string summary = SummaryText(run);
  size_t at = summary.find("\"runId\": \"");
  if (at == std::string::npos) return L"?";
  at += 10;
  std::string id = summary.substr(at, summary.find('"', at) - at);
  return std::wstring(id.begin(), id.end());
}

// Null means either that the key is missing or that the key lacks this value; callers that must
// tell the two apart have to ask the registry itself.
const winsim::Registry::Value* SourceValue(support::WholeRun& run, const wchar_t* name) {
  auto key = run.machine.registry.Find(support::kEventSourceKey);
  return key ? key->FindValue(name) : nullptr;
}

// Builds the bytes of a REG_SZ value: each unit low byte first, then a two-byte terminator. L"C:"
// becomes 43 00 3A 00 00 00.
std::string Utf16(const std::wstring& text) {
  std::string bytes;
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes + std::string(2, '\0');
}

void ExpectRegisteredAsThisProgram(support::WholeRun& run, const std::string& what) {
  const winsim::Registry::Value* file = SourceValue(run, L"EventMessageFile");
  const winsim::Registry::Value* types = SourceValue(run, L"TypesSupported");
  // Both pointers are read below, so a missing value has to stop here. The assertion leaves only
  // this helper; the calling test goes on with its next checks.
  ASSERT_TRUE(file && types) << what;
  EXPECT_EQ(file->type, static_cast<uint32_t>(REG_SZ)) << what;
  EXPECT_EQ(file->data, Utf16(kProgram)) << what;
  EXPECT_EQ(types->type, static_cast<uint32_t>(REG_DWORD)) << what;
  // The length 4 is given because the literal holds zero bytes and would otherwise end after the
  // first one. The value is the DWORD 7, low byte first: error 1, warning 2 and information 4
  // together.
  EXPECT_EQ(types->data, std::string("\x07\0\0\0", 4)) << what;
}

// The event id is 1000 plus the exit code the outcome has with ExitCodes=1, so code 2 goes with id
// 1002. Each case runs with and without that option, which shows that id and type stay the same
// when the process itself ends with 0.
TEST(RunEvents, EachOutcomeEndsTheRunWithItsEventAndTheRecordsValues) {
  struct Case {
    const char* what;
    const char* options;
    Arrange arrange;
    DWORD id;
    WORD type;
    // Verdict, exit code, services, worm threads, hooked exports, warnings.
    Strings counts;
  } cases[] = {
      {"clean", "", [](support::WholeRun&) {}, 1000, EVENTLOG_INFORMATION_TYPE, {L"clean", L"0", L"0", L"0", L"0", L"0"}},
      {"infected, report only", "", PlantService, 1001, EVENTLOG_ERROR_TYPE,
       {L"infected", L"1", L"1", L"0", L"0", L"0"}},
      {"infected, a thread that refuses to end", "Clean=1\r\n",
       [](support::WholeRun& r) { PlantWormThread(r).fails.terminate = ERROR_ACCESS_DENIED; }, 1001,
       EVENTLOG_ERROR_TYPE, {L"infected", L"1", L"0", L"1", L"0", L"0"}},
      {"infected and cleaned", "Clean=1\r\n",
       [](support::WholeRun& r) {
         // The same service as in the report-only case, now with the engine present and Clean=1:
         // the code moves from 1 to 2 and the type from error to warning, while the service is
         // still counted.
         PlantService(r);
         InstallEngine(r);
       },
       1002, EVENTLOG_WARNING_TYPE, {L"infected", L"2", L"1", L"0", L"0", L"0"}},
      {"incomplete", "", HideStartFrames, 1003, EVENTLOG_WARNING_TYPE, {L"incomplete", L"3", L"0", L"0", L"0", L"1"}},
      {"the record lost", "",
       [](support::WholeRun& r) { r.machine.files.CreateDirectories(L"C:\\work\\ZelvaneLog\\Summary.json.tmp"); },
       1004, EVENTLOG_WARNING_TYPE, {L"incomplete", L"4", L"0", L"0", L"0", L"1"}},
  };
  for (const Case& c : cases) {
    for (bool exitCodes : {true, false}) {
      support::WholeRun run;
      c.arrange(run);
      // The case's own options follow in the same section, so each must bring its own line end.
      run.WriteOptions(std::string("[options]\r\n") + (exitCodes ? "ExitCodes=1\r\n" : "") + c.options);
      run.Run({L"-s"});
      // front() on an empty list is undefined, so a run without events has to end the test here.
      ASSERT_FALSE(Events(run).empty()) << c.what;
      const winsim::ReportedEvent& outcome = Events(run).front();
      EXPECT_EQ(outcome.source, L"KarvelonRemover") << c.what;
      EXPECT_EQ(outcome.id, c.id) << c.what;
      EXPECT_EQ(outcome.type, c.type) << c.what;
      EXPECT_EQ(outcome.category, 0) << c.what;
      // The exit code as the process ends with it: 0 without ExitCodes=1.
      Strings values = c.counts;
      // Index 1 is the exit code in the order given at the counts field.
      if (!exitCodes) values[1] = L"0";
      // The run id as the record holds it; a record lost holds none to compare.
      if (run.machine.files.Exists(kRecord)) values.push_back(RunIdInSummary(run));
      else if (outcome.strings.size() > 6 && outcome.strings[6].size() == 38) values.push_back(outcome.strings[6]);
      EXPECT_EQ(outcome.strings, WithTail(values)) << c.what << (exitCodes ? "" : ", ExitCodes=0");
      EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << c.what;
    }
  }
}

// The last value of a thread or export event tells what the cleaning did: "notAsked" without
// Clean=1, otherwise "done" or "failed". A failed termination still gives the finding its event.
TEST(RunEvents, EveryFindingHasAnEventWithItsValuesAndWhatTheCleaningDid) {
  struct Case {
    const char* what;
    const char* options;
    Arrange arrange;
    DWORD id;
    Strings values;
  } cases[] = {
      {"a reported service", "", PlantService, 1010,
       {L"SYSTEM\\CurrentControlSet\\Services\\Karv", kEvilDll, L"hiddenFile"}},
      {"a worm thread, left running", "", [](support::WholeRun& r) { PlantWormThread(r); }, 1011,
       {L"4100", L"C:\\WINDOWS\\system32\\svchost.exe", L"4108", L"0x00A00040", L"notAsked"}},
      {"a worm thread, terminated", "Clean=1\r\n", [](support::WholeRun& r) { PlantWormThread(r); }, 1011,
       {L"4100", L"C:\\WINDOWS\\system32\\svchost.exe", L"4108", L"0x00A00040", L"done"}},
      {"a worm thread that refuses to end", "Clean=1\r\n",
       [](support::WholeRun& r) { PlantWormThread(r).fails.terminate = ERROR_ACCESS_DENIED; }, 1011,
       {L"4100", L"C:\\WINDOWS\\system32\\svchost.exe", L"4108", L"0x00A00040", L"failed"}},
      {"a hooked export, reported", "", PatchSendto, 1012,
       {L"4100", L"C:\\WINDOWS\\system32\\spoolsv.exe", L"ws2_32.dll", L"sendto", L"notAsked"}},
      {"a hooked export, restored", "Clean=1\r\n", PatchSendto, 1012,
       {L"4100", L"C:\\WINDOWS\\system32\\spoolsv.exe", L"ws2_32.dll", L"sendto", L"done"}},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    c.arrange(run);
    run.WriteOptions(std::string("[options]\r\n") + c.options);
    run.Run({L"-s"});
    // Exactly two events: the outcome and the one planted finding. This also guards the index 1
    // below.
    ASSERT_EQ(Events(run).size(), 2u) << c.what;
    const winsim::ReportedEvent& finding = Events(run)[1];
    EXPECT_EQ(finding.id, c.id) << c.what;
    EXPECT_EQ(finding.type, EVENTLOG_WARNING_TYPE) << c.what;
    EXPECT_EQ(finding.strings, WithTail(c.values)) << c.what;
  }
}

// The refusal has an id of its own, 1005, that does not follow from its exit code 1618. Its only
// value before the common tail is the exit code, which is 0 without ExitCodes=1.
TEST(RunEvents, ARefusedRunReportsThatItDidNotScan) {
  for (bool exitCodes : {true, false}) {
    support::WholeRun run;
    support::HoldRunLock(run.machine);
    // The other pass has no options file at all, so it also shows that events are reported by
    // default.
    if (exitCodes) run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    run.Run({L"-s"});
    ASSERT_EQ(Events(run).size(), 1u);
    EXPECT_EQ(Events(run)[0].id, 1005u);
    EXPECT_EQ(Events(run)[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(Events(run)[0].strings, WithTail({exitCodes ? L"1618" : L"0"}));
    // It registers nothing: the run in progress does.
    EXPECT_FALSE(run.machine.registry.KeyExists(support::kEventSourceKey));
    EXPECT_THAT(run.machine.OpenResources(), testing::IsEmpty());
  }
}

TEST(RunEvents, TheSourceIsRegisteredWhenMissingOrNamingAnotherFileAndKeptWhenItNamesThisProgram) {
  struct Case {
    const char* what;
    Arrange arrange;
    bool rewritten;
  } cases[] = {
      {"no registration", [](support::WholeRun&) {}, true},
      {"this program", [](support::WholeRun& r) { support::RegisterToolEventSource(r.machine); }, false},
      {"this program in other letter case",
       [](support::WholeRun& r) {
         support::RegisterToolEventSource(r.machine);
         // Only the path is replaced, so TypesSupported stays valid. The run must take the path as
         // its own despite the letter case and leave the stored spelling as it is.
         r.machine.registry.SetString(support::kEventSourceKey, L"EventMessageFile", L"c:\\WORK\\karvelonremover.EXE");
       },
       false},
      {"another file",
       [](support::WholeRun& r) {
         support::RegisterToolEventSource(r.machine);
         // Same file name in another folder: the whole path decides. The type differs as well, and
         // the run has to bring it back to REG_SZ.
         r.machine.registry.SetString(support::kEventSourceKey, L"EventMessageFile", L"C:\\old\\KarvelonRemover.exe",
                                      REG_EXPAND_SZ);
       },
       true},
      {"no types",
       [](support::WholeRun& r) {
         // The path is right but TypesSupported is missing, which alone is enough for a rewrite.
         r.machine.registry.CreateKey(support::kEventSourceKey);
         r.machine.registry.SetString(support::kEventSourceKey, L"EventMessageFile", kProgram);
       },
       true},
      {"a value that is no string",
       [](support::WholeRun& r) {
         support::RegisterToolEventSource(r.machine);
         r.machine.registry.SetDword(support::kEventSourceKey, L"EventMessageFile", 1);
       },
       true},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    c.arrange(run);
    const winsim::Registry::Value* before = SourceValue(run, L"EventMessageFile");
    // Copied before the run, because the pointer leads into the registry that the run may change.
    const std::string kept = before ? before->data : std::string();
    EXPECT_EQ(run.Run({L"-s"}), 0) << c.what;
    if (c.rewritten) {
      ExpectRegisteredAsThisProgram(run, c.what);
    } else {
      ASSERT_TRUE(SourceValue(run, L"EventMessageFile")) << c.what;
      EXPECT_EQ(SourceValue(run, L"EventMessageFile")->data, kept) << c.what;
    }
    // Neither writing nor keeping the registration is worth a notice; only a failure is.
    EXPECT_THAT(SummaryText(run), testing::HasSubstr("\"notices\": [],")) << c.what;
    EXPECT_EQ(Events(run).size(), 1u) << c.what;
  }
}

// The planted service gives the run a finding that would otherwise have its own event. All three
// spellings count as zero, and the record shows each as the number 0.
TEST(RunEvents, EventLogZeroRegistersAndReportsNothing) {
  for (const char* value : {"0", "00", "off"}) {
    support::WholeRun run;
    PlantService(run);
    run.WriteOptions(std::string("[options]\r\nEventLog=") + value + "\r\n");
    run.Run({L"-s"});
    EXPECT_TRUE(Events(run).empty()) << value;
    EXPECT_FALSE(run.machine.registry.KeyExists(support::kEventSourceKey)) << value;
    EXPECT_THAT(SummaryText(run), testing::HasSubstr("\"EventLog\": 0")) << value;
  }
  // A refused run must honour the option too, although it never gets as far as scanning.
  support::WholeRun refused;
  support::HoldRunLock(refused.machine);
  refused.WriteOptions("[options]\r\nEventLog=0\r\n");
  refused.Run({L"-s"});
  EXPECT_TRUE(Events(refused).empty());
}

TEST(RunEvents, AFailureToRegisterOrToReportIsANoticeAndLeavesTheVerdict) {
  struct Case {
    const char* what;
    Arrange arrange;
    const char* notice;
    size_t events;
  } cases[] = {
      {"the source key cannot be made",
       [](support::WholeRun& r) {
         // Administrators may only read below this key, so creating the source's key fails with 5,
         // access denied. The event itself is still reported, hence the count of 1.
         r.machine.registry.SetSecurity(scenario::kServicesControl, L"O:SYG:SYD:(A;;KR;;;BA)(A;;KA;;;SY)");
       },
       "Event log: the source KarvelonRemover could not be registered, so its events may show without their texts "
       "[5].",
       1},
      {"the source cannot be opened",
       [](support::WholeRun& r) { winsim::EventLogOf(r.machine).registerError = RPC_S_SERVER_UNAVAILABLE; },
       "Event log: this run's events could not be reported [1722].", 0},
      {"the log refuses the events",
       [](support::WholeRun& r) { winsim::EventLogOf(r.machine).reportError = ERROR_LOG_FILE_FULL; },
       "Event log: this run's events could not be reported [1502].", 0},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    c.arrange(run);
    // Without this option the code would be 0 whatever the verdict; with it, 0 proves that the
    // failure left the verdict clean.
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    EXPECT_EQ(run.Run(), 0) << c.what;
    const std::string line = std::string(c.notice) + "\r\n";
    // The run is not silent here, so the place of the notice shows as well: after the verdict and
    // before the key prompt.
    EXPECT_EQ(run.ConsoleBytes(), "Scanning, please wait...\r\n\r\n" + support::ToolSweepLine() +
                                      "Congratulations! Your system is clean!\r\n" + line + "Press any key to exit...\r\n")
        << c.what;
    // The text spans the whole array up to its closing bracket, so a second notice would fail the
    // match.
    EXPECT_THAT(SummaryText(run), testing::HasSubstr("\"notices\": [\n    \"" + std::string(c.notice) + "\"\n  ]"))
        << c.what;
    EXPECT_THAT(SummaryText(run), testing::HasSubstr("\"verdict\": \"clean\"")) << c.what;
    EXPECT_EQ(Events(run).size(), c.events) << c.what;
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << c.what;
  }
}

}  // namespace
