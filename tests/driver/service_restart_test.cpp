// The restart of stopped automatic netsvcs services, in whole runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_lock_holder.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

using testing::IsEmpty;

// Checks, in whole runs, the phase that starts stopped services again after cleaning. A test adds
// services to the simulated service manager, writes the options, and only then calls Run. The
// outcome is read in two places: the start count and state the manager keeps for a service, and
// the display names that StartLines cuts from the report. The order of those names matters, since
// they are compared as a list.
const wchar_t kHost[] = L"%SystemRoot%\\system32\\svchost.exe -k netsvcs";
// Both options have to be 1 for the phase to run; the test of option values below goes through the
// other combinations.
const char kCleanAndRestart[] = "[options]\r\nClean=1\r\nRestartService=1\r\n";

// The "Start service" lines of the report, in order.
std::vector<std::wstring> StartLines(const std::wstring& report) {
  std::vector<std::wstring> lines;
  // The line break in front is part of the mark, so the words count only at the start of a line.
  const std::wstring mark = L"\r\nStart service : ";
  // Going on from at + 1 and not from behind the line keeps the line break that ends one entry
  // available as the start of the next, so neighbouring lines are both found.
  for (size_t at = report.find(mark); at != std::wstring::npos; at = report.find(mark, at + 1)) {
    size_t end = report.find(L"\r\n", at + mark.size());
    // The mark is 18 characters long: with a mark at 10 and the next line break at 33, the name
    // starts at 28 and has 33 - 10 - 18 = 5 characters. If no line break follows, the count
    // becomes very large and substr stops at the end of the text.
    lines.push_back(report.substr(at + mark.size(), end - at - mark.size()));
  }
  return lines;
}

TEST(ServiceRestart, StartsStoppedAutomaticServicesWhoseCommandLineEndsInTheNetsvcsSwitch) {
  support::WholeRun run;
  // Each row that must not start breaks a single condition: the end of the command line, the start
  // type or the service type. "c-exact" is the switch with nothing before it and "g-short" is one
  // character shorter, the two edges of a comparison with the end of a text. "e-blank" shows that
  // a blank after the switch is enough to rule a service out.
  const struct {
    const wchar_t* name;
    const wchar_t* binaryPath;
    uint32_t startType;
    uint32_t type;
    bool started;
  } services[] = {
      {L"a-plain", kHost, SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, true},
      {L"b-upper", L"C:\\WINDOWS\\System32\\svchost.exe -K NETSVCS", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS,
       true},
      {L"c-exact", L"-k netsvcs", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, true},
      {L"d-own", kHost, SERVICE_AUTO_START, SERVICE_WIN32_OWN_PROCESS, true},
      {L"e-blank", L"svchost.exe -k netsvcs ", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"f-netsvcs2", L"svchost.exe -k netsvcs2", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"g-short", L"k netsvcs", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"h-demand", kHost, SERVICE_DEMAND_START, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"i-disabled", kHost, SERVICE_DISABLED, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"j-other", L"svchost.exe -k LocalService", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"k-middle", L"svchost.exe -k netsvcs -p", SERVICE_AUTO_START, SERVICE_WIN32_SHARE_PROCESS, false},
      {L"l-driver", L"-k netsvcs", SERVICE_AUTO_START, SERVICE_KERNEL_DRIVER, false},
  };
  std::vector<std::wstring> expected;
  for (const auto& s : services) {
    winsim::Service& added = run.machine.services.Add(s.name, std::wstring(L"Display ") + s.name, s.binaryPath,
                                                      s.startType);
    // Add takes no service type, so it is set on the new entry afterwards.
    added.type = s.type;
    // Collected in the order of the rows, which is also the order of the names, and so the order
    // the report must show.
    if (s.started) expected.push_back(added.displayName);
  }
  run.WriteOptions(kCleanAndRestart);
  EXPECT_EQ(run.Run(), 0);

  for (const auto& s : services) {
    const winsim::Service& service = *run.machine.services.Find(s.name);
    // The count is compared as well as the state, so a service started twice would be noticed.
    EXPECT_EQ(service.startCount, s.started ? 1 : 0) << s.name;
    EXPECT_EQ(service.state, static_cast<uint32_t>(s.started ? SERVICE_RUNNING : SERVICE_STOPPED)) << s.name;
  }
  EXPECT_EQ(StartLines(run.ReportText()), expected);
  // The line goes to the console as well as to the report when the run is not silent.
  EXPECT_THAT(run.ConsoleBytes(), testing::HasSubstr("\r\nStart service : Display a-plain\r\n"));
  // Finding nothing does not keep the phase from running, nor the verdict.
  EXPECT_THAT(run.ReportText(), testing::HasSubstr(L"Congratulations! Your system is clean!\r\n"));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST(ServiceRestart, AServiceThatCannotBeOpenedOrStartedIsSkippedSilentlyAndTheOthersAreTried) {
  support::WholeRun run;
  run.machine.services.Add(L"a-first", L"First", kHost);
  // This service opens but fails to start, while the next one already refuses to be opened. Both
  // stand between services that do start, so giving up at the first failure would lose "Last".
  run.machine.services.Add(L"b-timeout", L"Times out", kHost).startError = ERROR_SERVICE_REQUEST_TIMEOUT;
  run.machine.services.Add(L"c-locked", L"Refuses opening", kHost).openError = ERROR_ACCESS_DENIED;
  // A display name is registry text: it cannot start lines of its own.
  run.machine.services.Add(L"d-last", L"Last\r\nCongratulations! Your system is clean!\x1b", kHost);
  run.WriteOptions(kCleanAndRestart);
  EXPECT_EQ(run.Run(), 0);
  // A line is written only for a service that did start. In the last name the carriage return, the
  // line feed and the escape each become one '?', which keeps the name on its own line.
  EXPECT_EQ(StartLines(run.ReportText()),
            (std::vector<std::wstring>{L"First", L"Last??Congratulations! Your system is clean!?"}));
  EXPECT_EQ(run.machine.services.Find(L"b-timeout")->state, static_cast<uint32_t>(SERVICE_STOPPED));
  EXPECT_EQ(run.machine.services.Find(L"c-locked")->state, static_cast<uint32_t>(SERVICE_STOPPED));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST(ServiceRestart, MoreServicesThanOnePassReturnsAreAllConsideredOnce) {
  support::WholeRun run;
  std::vector<std::wstring> expected;
  for (int k = 0; k < 40; ++k) {
    // The zero in front of single digits makes the names sort in the order of the numbers, svc00
    // to svc39.
    std::wstring name = (k < 10 ? L"svc0" : L"svc") + std::to_wstring(k);
    // Leaves out 1, 4, 7 and so on up to 37: 13 services do not qualify and 27 do, spread over all
    // the enumeration calls.
    bool eligible = k % 3 != 1;
    run.machine.services.Add(name, std::wstring(L"Service ") + name, eligible ? kHost : L"svchost.exe -k other");
    if (eligible) expected.push_back(std::wstring(L"Service ") + name);
  }
  // About five entries per enumeration call.
  run.machine.services.enumerationLimit = 5 * (sizeof(ENUM_SERVICE_STATUS_PROCESSW) + 24 * sizeof(WCHAR));
  run.WriteOptions(kCleanAndRestart);
  EXPECT_EQ(run.Run(), 0);
  // The limit leaves room for 24 characters an entry, and the two names with their end zeros take
  // 20, so 40 services need several calls. An entry lost between two calls would be missing here,
  // and one read twice would appear twice.
  EXPECT_EQ(StartLines(run.ReportText()), expected);
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// A missing Clean counts as 0, and the word "true" does not count as 1.
TEST(ServiceRestart, RunsOnlyWhenCleanAndRestartServiceAreBoth1) {
  const struct {
    const char* options;
    bool restarts;
  } cases[] = {
      {kCleanAndRestart, true},
      {"[options]\r\nClean=1\r\nRestartService=0\r\n", false},
      {"[options]\r\nClean=0\r\nRestartService=1\r\n", false},
      {"[options]\r\nRestartService=1\r\n", false},
      {"[options]\r\nClean=1\r\nRestartService=true\r\n", false},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    run.machine.services.Add(L"Schedule", L"Task Scheduler", kHost);
    run.WriteOptions(c.options);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.machine.services.Find(L"Schedule")->startCount, c.restarts ? 1 : 0) << c.options;
    EXPECT_EQ(StartLines(run.ReportText()).size(), c.restarts ? 1u : 0u) << c.options;
  }
}

// The service and options are those that lead to a start in the first case of the test above, so
// the missing rights are what makes the difference. The run still ends with 0.
TEST(ServiceRestart, AStandardUserCannotOpenTheManagerAndNothingIsStarted) {
  support::WholeRun run;
  run.machine.token.MakeStandardUser();
  support::WithoutPrivateNamespaces(run.machine);
  run.machine.services.Add(L"Schedule", L"Task Scheduler", kHost);
  run.WriteOptions(kCleanAndRestart);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.machine.services.Find(L"Schedule")->startCount, 0);
  EXPECT_THAT(StartLines(run.ReportText()), IsEmpty());
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// The worm's own service, reported by this run but not cleaned (no engine
// beside the tool): starting it would start the worm again.
TEST(ServiceRestart, AServiceThisRunReportedIsNotStartedAgain) {
  support::WholeRun run;
  scenario::Service worm;
  worm.name = L"Karv";
  // Makes the service a finding of this run, which is the condition for skipping it later.
  worm.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(run.machine, worm);
  run.machine.services.Add(L"a-before", L"Before", kHost);
  // The manager's name differs from the key's in case only.
  run.machine.services.Add(L"KARV", L"Karvelon", kHost);
  // One service before the reported one and one after it, to show that skipping does not end the
  // phase.
  run.machine.services.Add(L"z-after", L"After", kHost);
  run.WriteOptions("[options]\r\nClean=1\r\nRestartService=1\r\nExitCodes=1\r\n");
  // The code is 1 and not 2, although Clean=1 is set: with no engine to start, the finding has not
  // been cleaned.
  EXPECT_EQ(run.Run({L"-s"}), 1);

  EXPECT_EQ(run.machine.services.Find(L"KARV")->startCount, 0);
  EXPECT_EQ(run.machine.services.Find(L"a-before")->startCount, 1);
  EXPECT_EQ(run.machine.services.Find(L"z-after")->startCount, 1);
  EXPECT_EQ(StartLines(run.ReportText()), (std::vector<std::wstring>{L"Before", L"After"}));
  std::vector<std::wstring> messages = run.DebugMessages();
  // The reason for skipping goes to Debug.log, exactly once; the next check keeps it out of the
  // report.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), L"Service KARV was reported, so it is not started again.\n"),
            1);
  EXPECT_THAT(run.ReportText(), testing::Not(testing::HasSubstr(L"was reported")));
  // The skipped service is still listed, with "started" false and a reason. The service that
  // started has no "skipped" field, and it follows directly.
  EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
              testing::HasSubstr("      {\n"
                                 "        \"name\": \"KARV\",\n"
                                 "        \"displayName\": \"Karvelon\",\n"
                                 "        \"started\": false,\n"
                                 "        \"skipped\": \"reported\"\n"
                                 "      },\n"
                                 "      {\n"
                                 "        \"name\": \"z-after\",\n"
                                 "        \"displayName\": \"After\",\n"
                                 "        \"started\": true\n"
                                 "      }\n"));
}

}  // namespace
