// The exit code of whole runs: 0 without ExitCodes=1 whatever was found, and
// with it the outcome: 0 clean, 1 infected and not cleaned, 2 infected and
// cleaned, 3 incomplete, 4 output lost, 1618 refused because another run was
// in progress. The clean line, the record's verdict and the outcome event
// tell each run's outcome too, and never otherwise than its code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/outcomes.h"
#include "support/run_lock_holder.h"
#include "support/whole_run.h"
#include "winsim/eventlog/event_log.h"

namespace {

using Arrange = std::function<void(support::WholeRun&)>;
using namespace outcomes;

std::string ExitCodeInSummary(const support::WholeRun& run) {
  std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
  size_t at = summary.rfind("\"exitCode\": ");  // the record's own, after every engine run's
  return at == std::string::npos ? "" : summary.substr(at + 12, 1);
}

const wchar_t kCleanLine[] = L"Congratulations! Your system is clean!";

// The record's verdict for each outcome's code.
const char* VerdictOf(int code) {
  if (code == 0) return "clean";
  return code <= 2 ? "infected" : "incomplete";
}

void PutFolderWhereDebugLogGoes(support::WholeRun& run) {
  run.machine.files.CreateDirectories(L"C:\\work\\ZelvaneLog\\Debug.log");
}

TEST(ExitCodes, WithExitCodesOneTheCodeTellsTheOutcome) {
  struct Case {
    const char* what;
    const char* options;
    Arrange arrange;
    int code;
    // Lost output leaves the clean line to a scan that looked everywhere and found nothing.
    bool scanFoundNothingAndLooked = false;
  } cases[] = {
      {"clean machine", "", [](support::WholeRun&) {}, 0},
      {"only patched exports", "Clean=1\r\n", PatchSendto, 0},
      {"missing rights", "",
       [](support::WholeRun& r) {
         r.machine.token.MakeStandardUser();
         support::WithoutPrivateNamespaces(r.machine);
       },
       3},
      {"start frames unknown", "",
       HideStartFrames, 3},
      {"a service entry not checked", "",
       [](support::WholeRun& r) {
         scenario::Service service;
         service.name = L"Karv";
         scenario::AddService(r.machine, service);
         r.machine.registry.SetOpenError(scenario::ControlPath(L"Karv"), 1010);
       },
       3},
      {"service found, report only", "", PlantService, 1},
      {"service found, engine ran", "Clean=1\r\n",
       [](support::WholeRun& r) {
         PlantService(r);
         InstallEngine(r);
       },
       2},
      {"service found, no engine to start", "Clean=1\r\n", PlantService, 1},
      {"a library no engine command line can take", "Clean=1\r\n",
       [](support::WholeRun& r) {
         // Read behind a key that refuses reading; its path would break out of the quotes.
         scenario::Service service;
         service.name = L"Karv";
         service.serviceDll = L"C:\\evil\" -x.dll";
         service.keySecurity = scenario::kReadDeniedSecurity;
         scenario::AddService(r.machine, service);
         InstallEngine(r);
       },
       1},
      {"worm thread, report only", "", [](support::WholeRun& r) { PlantWormThread(r); }, 1},
      {"worm thread terminated", "Clean=1\r\n", [](support::WholeRun& r) { PlantWormThread(r); }, 2},
      {"worm thread that refuses to end", "Clean=1\r\n",
       [](support::WholeRun& r) { PlantWormThread(r).fails.terminate = ERROR_ACCESS_DENIED; }, 1},
      {"the same thread listed twice and ended once", "Clean=1\r\nProcess=svchost.exe:svchost.exe\r\nCmdLine=-k netsvcs:-k netsvcs\r\n",
       [](support::WholeRun& r) { PlantWormThread(r); }, 2},
      {"a finding decides over missing rights", "",
       [](support::WholeRun& r) {
         PlantService(r);
         r.machine.token.MakeStandardUser();
         support::WithoutPrivateNamespaces(r.machine);
       },
       1},
      {"a finding decides over unknown start frames, cleaned", "Clean=1\r\n",
       [](support::WholeRun& r) {
         PlantService(r);
         InstallEngine(r);
         HideStartFrames(r);
       },
       2},
      {"a log lost after a scan that found nothing", "", PutFolderWhereDebugLogGoes, 4, true},
      {"a log lost and start frames unknown", "",
       [](support::WholeRun& r) {
         PutFolderWhereDebugLogGoes(r);
         HideStartFrames(r);
       },
       4},
      {"a finding decides over a lost log", "",
       [](support::WholeRun& r) {
         PutFolderWhereDebugLogGoes(r);
         PlantService(r);
       },
       1},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    c.arrange(run);
    run.WriteOptions(std::string("[options]\r\nExitCodes=1\r\n") + c.options);
    EXPECT_EQ(run.Run({L"-s"}), c.code) << c.what;
    EXPECT_EQ(ExitCodeInSummary(run), std::to_string(c.code)) << c.what;
    EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
                testing::HasSubstr(std::string("\"verdict\": \"") + VerdictOf(c.code) + "\""))
        << c.what;
    bool cleanLine = run.ReportText().find(kCleanLine) != std::wstring::npos;
    EXPECT_EQ(cleanLine, c.code == 0 || c.scanFoundNothingAndLooked) << c.what;
    const std::vector<winsim::ReportedEvent>& events = winsim::EventLogOf(run.machine).events;
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(events.front().id, 1000u + static_cast<uint32_t>(c.code)) << c.what;
    std::string verdict = VerdictOf(c.code);
    EXPECT_EQ(events.front().strings.at(0), std::wstring(verdict.begin(), verdict.end())) << c.what;
  }
}

TEST(ExitCodes, WithoutExitCodesOneTheCodeIsZero) {
  for (const char* options : {"", "ExitCodes=0\r\n", "ExitCodes=true\r\n", "ExitCodes=01\r\n", "ExitCodes=\r\n",
                              "ExitCodes=2\r\n"}) {
    support::WholeRun run;
    PlantService(run);
    PlantWormThread(run);
    run.WriteOptions(std::string("[options]\r\n") + options);
    EXPECT_EQ(run.Run({L"-s"}), 0) << options;
    EXPECT_EQ(ExitCodeInSummary(run), "0") << options;
    EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
                testing::HasSubstr("\"verdict\": \"infected\""));
  }
}

TEST(ExitCodes, ARunRefusedBecauseAnotherIsInProgressGives1618OnlyWithExitCodes) {
  for (bool exitCodes : {true, false}) {
    support::WholeRun run;
    support::HoldRunLock(run.machine);
    if (exitCodes) run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    EXPECT_EQ(run.Run({L"-s"}), exitCodes ? 1618 : 0);
    // It reads the options file and touches nothing else.
    EXPECT_FALSE(run.machine.files.Exists(L"C:\\work\\ZelvaneLog"));
    EXPECT_THAT(run.machine.OpenResources(), testing::IsEmpty());
  }
}

}  // namespace
