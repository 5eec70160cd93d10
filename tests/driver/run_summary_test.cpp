// ZelvaneLog\Summary.json from whole runs: what it holds on a clean machine
// and on an infected one, that it replaces the file of an earlier run
// through a temporary name, and that the logs do not change with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "karvelon_version.h"
#include "support/infected_run.h"
#include "support/kept_outputs.h"
#include "support/run_lock_holder.h"
#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/system/machine_identity.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

const wchar_t kSummary[] = L"C:\\work\\ZelvaneLog\\Summary.json";
const wchar_t kTemporary[] = L"C:\\work\\ZelvaneLog\\Summary.json.tmp";

// The record with its run id (new in every run) shown as "{run id}", once
// it has the run id's form.
std::string WithRunIdShown(std::string record) {
  static const std::regex kRunId("\"runId\": \"\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\"");
  return std::regex_replace(record, kRunId, "\"runId\": \"{run id}\"", std::regex_constants::format_first_only);
}

std::string Summary(const support::WholeRun& run) { return WithRunIdShown(run.machine.files.Contents(kSummary)); }

void SetIdentity(winsim::Machine& machine) {
  winsim::MachineIdentity& identity = winsim::IdentityOf(machine);
  identity.SetUtc(2026, 12, 23, 21, 59, 58);
  identity.stepMilliseconds = 3000;  // the end is read one call after the start
  identity.computerName = L"HOST-0042";
}

TEST(RunSummary, ACleanMachineGetsTheWholeRecordAndTheVerdictClean) {
  support::WholeRun run;
  SetIdentity(run.machine);
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_EQ(Summary(run),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"version\": \"" KARVELON_VERSION_TEXT "\",\n"
            "  \"build\": \"x86\",\n"
            "  \"runId\": \"{run id}\",\n"
            "  \"computerName\": \"HOST-0042\",\n"
            "  \"startTime\": \"2026-12-23T21:59:58Z\",\n"
            "  \"endTime\": \"2026-12-23T22:00:01Z\",\n"
            "  \"windowsVersion\": \"Windows 7(Build 7601: Service Pack 1)\",\n"
            "  \"settingsFile\": null,\n"
            "  \"options\": {\n"
            "    \"silent\": true,\n"
            "    \"Clean\": 0,\n"
            "    \"RestartService\": 0,\n"
            "    \"Process\": \"svchost.exe:services.exe\",\n"
            "    \"CmdLine\": \"-k netsvcs:\",\n"
            "    \"ExitCodes\": 0,\n"
            "    \"EventLog\": 1\n"
            "  },\n"
            "  \"warnings\": [],\n"
            "  \"notices\": [],\n"
            "  \"services\": [],\n"
            "  \"wormThreads\": [],\n"
            "  \"hookedExports\": [],\n"
            // The standard machine maps the tool's ntdll.dll without a file behind it.
            "  \"notChecked\": [\n"
            "    {\n"
            "      \"processId\": 500,\n"
            "      \"library\": \"C:\\\\WINDOWS\\\\system32\\\\ntdll.dll\",\n"
            "      \"reason\": \"libraryFileMissing\"\n"
            "    }\n"
            "  ],\n"
            "  \"cleaning\": {\n"
            "    \"threads\": [],\n"
            "    \"engineRuns\": [],\n"
            "    \"filesNotHanded\": [],\n"
            "    \"services\": []\n"
            "  },\n"
            "  \"restoredKeys\": [],\n"
            "  \"verdict\": \"clean\",\n"
            "  \"exitCode\": 0\n"
            "}\n");
  EXPECT_FALSE(run.machine.files.Exists(kTemporary));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// The infected machine, with the record's identity fixed.
struct InfectedRun : support::InfectedRun {
  InfectedRun() { SetIdentity(run.machine); }
};

TEST(RunSummary, AnInfectedMachineListsEveryFindingAndWhatCleaningDid) {
  for (int clean : {0, 1}) {
    InfectedRun r;
    r.run.WriteOptions(clean ? "[options]\r\nClean=1\r\nExitCodes=1\r\n" : "[options]\r\nExitCodes=1\r\n");
    int exitCode = r.run.Run({L"-s"});
    EXPECT_EQ(exitCode, clean ? 2 : 1) << clean;
    std::string summary = Summary(r.run);
    EXPECT_THAT(summary, HasSubstr("  \"services\": [\n"
                                   "    {\n"
                                   "      \"registry\": \"SYSTEM\\\\CurrentControlSet\\\\Services\\\\Karv\",\n"
                                   "      \"file\": \"C:\\\\Windows\\\\System32\\\\evil.dll\",\n"
                                   "      \"sign\": \"hiddenRegistry\"\n"
                                   "    }\n"
                                   "  ],\n"
                                   "  \"wormThreads\": [\n"
                                   "    {\n"
                                   "      \"threadId\": " + r.Id(r.worm->id) + ",\n"
                                   "      \"processId\": " + r.Id(r.host->id) + "\n"
                                   "    }\n"
                                   "  ],\n"))
        << clean;
    std::string restored = clean ? ",\n      \"restored\": true\n" : "\n";
    // The fixture's service host shows a patched entry of its own; the planted one is this.
    EXPECT_THAT(summary, HasSubstr("    {\n"
                                   "      \"processId\": " + r.Id(r.patched->id) + ",\n"
                                   "      \"imagePath\": \"C:\\\\WINDOWS\\\\system32\\\\spoolsv.exe\",\n"
                                   "      \"export\": \"sendto\",\n"
                                   // The fixture's jump: E9 and a distance of 0x302010.
                                   "      \"foundBytes\": \"e910203000\",\n"
                                   "      \"fileBytes\": \"" + r.FileBytes() + "\",\n"
                                   "      \"jumpTarget\": {\n"
                                   "        \"address\": \"" + r.JumpTarget() + "\",\n"
                                   "        \"module\": null\n"
                                   "      }" + restored +
                                   "    }\n"
                                   "  ],\n"))
        << clean;
    std::string cleaning = clean ? "  \"cleaning\": {\n"
                                   "    \"threads\": [\n"
                                   "      {\n"
                                   "        \"threadId\": " + r.Id(r.worm->id) + ",\n"
                                   "        \"terminated\": true\n"
                                   "      }\n"
                                   "    ],\n"
                                   "    \"engineRuns\": [\n"
                                   "      {\n"
                                   "        \"started\": true,\n"
                                   "        \"files\": [\n"
                                   "          \"C:\\\\Windows\\\\System32\\\\evil.dll\"\n"
                                   "        ],\n"
                                   "        \"commandLine\": \".\\\\TestRVX -assign=KARVELON. -GC -GCNAME=KARVELON. "
                                   "-GCPATH=\\\"C:\\\\Windows\\\\System32\\\\evil.dll\\\"\",\n"
                                   "        \"exitCode\": 7\n"
                                   "      }\n"
                                   "    ],\n"
                                   "    \"filesNotHanded\": [],\n"
                                   "    \"services\": []\n"
                                   "  },\n"
                                 : "  \"cleaning\": {\n"
                                   "    \"threads\": [],\n"
                                   "    \"engineRuns\": [],\n"
                                   "    \"filesNotHanded\": [],\n"
                                   "    \"services\": []\n"
                                   "  },\n";
    EXPECT_THAT(summary, HasSubstr(cleaning + "  \"restoredKeys\": [],\n  \"verdict\": \"infected\",\n  \"exitCode\": " +
                                   std::to_string(exitCode) + "\n}\n"))
        << clean;
    EXPECT_THAT(summary, HasSubstr("  \"warnings\": [],\n")) << clean;
    // Debug.log: the command line before the engine ran, its exit code after.
    const std::vector<std::wstring> messages = r.run.DebugMessages();
    const auto handed = std::find(messages.begin(), messages.end(),
                                  L"Cleanup engine command line: .\\TestRVX -assign=KARVELON. -GC -GCNAME=KARVELON. "
                                  L"-GCPATH=\"C:\\Windows\\System32\\evil.dll\"\n");
    EXPECT_EQ(handed != messages.end(), clean == 1);
    if (handed != messages.end() && handed + 1 != messages.end()) {
      EXPECT_EQ(handed[1], L"Cleanup engine exit code: 7\n");
    }
  }
}

// An engine that cannot be started has its command line recorded, and no exit code.
TEST(RunSummary, AnEngineThatDidNotStartHasItsCommandLineAndNoExitCode) {
  InfectedRun r;
  r.run.machine.files.Remove(L"C:\\work\\TestRVX.exe");
  r.run.WriteOptions("[options]\r\nClean=1\r\n");
  r.run.Run({L"-s"});
  EXPECT_THAT(Summary(r.run), HasSubstr("    \"engineRuns\": [\n"
                                        "      {\n"
                                        "        \"started\": false,\n"
                                        "        \"files\": [\n"
                                        "          \"C:\\\\Windows\\\\System32\\\\evil.dll\"\n"
                                        "        ],\n"
                                        "        \"commandLine\": \".\\\\TestRVX -assign=KARVELON. -GC -GCNAME=KARVELON. "
                                        "-GCPATH=\\\"C:\\\\Windows\\\\System32\\\\evil.dll\\\"\",\n"
                                        "        \"exitCode\": null\n"
                                        "      }\n"
                                        "    ],\n"));
  for (const std::wstring& message : r.run.DebugMessages())
    EXPECT_EQ(message.find(L"Cleanup engine exit code"), std::wstring::npos) << std::string(message.begin(), message.end());
}

TEST(RunSummary, WarningsAreListedAsPrintedAndTheVerdictIsIncomplete) {
  support::WholeRun run;
  run.machine.token.MakeStandardUser();
  support::WithoutPrivateNamespaces(run.machine);
  scenario::Service unreadable;
  unreadable.name = L"Karv";
  unreadable.keySecurity = scenario::kLockedSecurity;
  scenario::AddService(run.machine, unreadable);
  threads_scenario::SetVersion(run.machine, threads_scenario::kWindows8);
  run.machine.processes.Self().onThreadCreated = [](winsim::Thread&) {};  // nothing to learn start frames from
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_THAT(Summary(run),
              HasSubstr("  \"warnings\": [\n"
                        "    \"Warning: administrator rights are missing, so this scan is incomplete.\",\n"
                        "    \"Warning: thread start frames are not known on this system, so worm threads cannot be "
                        "found and this scan is incomplete.\",\n"
                        "    \"Warning: some service entries could not be checked, so this scan is incomplete.\"\n"
                        "  ],\n"));
  EXPECT_THAT(Summary(run), HasSubstr("  \"verdict\": \"incomplete\",\n"));
}

TEST(RunSummary, ASummaryLeftByAnEarlierRunIsReplacedThroughATemporaryFile) {
  support::WholeRun run;
  run.machine.files.PutFile(kSummary, std::string("{\"verdict\": \"infected\"}"));
  run.machine.files.PutFile(kTemporary, std::string("half a fi"));
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_THAT(Summary(run), HasSubstr("\"verdict\": \"clean\""));
  EXPECT_FALSE(run.machine.files.Exists(kTemporary));
  EXPECT_EQ(run.machine.files.List(L"C:\\work\\ZelvaneLog"),
            (std::vector<std::wstring>{L"Debug.log", L"Report.log", L"Summary.json"}));
}

// A run that never reaches its end (killed while it waits for the engine,
// say) leaves a record that says it is running, never the earlier run's.
TEST(RunSummary, WhileTheRunIsUnderWayTheRecordSaysRunning) {
  support::WholeRun run;
  SetIdentity(run.machine);
  run.machine.files.PutFile(kSummary, std::string("{\"verdict\": \"clean\"}"));
  scenario::Service service;
  service.name = L"Karv";
  service.serviceDll = L"C:\\Windows\\System32\\evil.dll";
  service.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(run.machine, service);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  run.machine.files.PutFile(L"C:\\work\\TestRVX.exe", std::string("MZ"));
  std::string whileWaiting;
  bool temporaryWhileWaiting = true;
  winsim::Program engine;
  engine.staysRunning = true;
  engine.main = [](const std::wstring&) { return 0u; };
  engine.whileWaitedFor = [&](winsim::Process& process) {
    run.machine.files.ReadBytes(kSummary, whileWaiting);
    temporaryWhileWaiting = run.machine.files.Exists(kTemporary);
    run.machine.processes.End(process.id, 0);
  };
  run.machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", engine);
  EXPECT_EQ(run.Run({L"-s"}), 0);
  support::KeepOutput("Summary.json", whileWaiting);
  // What was known before the scan: no finding yet, no end, no exit code.
  EXPECT_EQ(WithRunIdShown(whileWaiting),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"version\": \"" KARVELON_VERSION_TEXT "\",\n"
            "  \"build\": \"x86\",\n"
            "  \"runId\": \"{run id}\",\n"
            "  \"computerName\": \"HOST-0042\",\n"
            "  \"startTime\": \"2026-12-23T21:59:58Z\",\n"
            "  \"endTime\": null,\n"
            "  \"windowsVersion\": \"Windows 7(Build 7601: Service Pack 1)\",\n"
            "  \"settingsFile\": \"C:\\\\work\\\\Configuration.ini\",\n"
            "  \"options\": {\n"
            "    \"silent\": true,\n"
            "    \"Clean\": 1,\n"
            "    \"RestartService\": 0,\n"
            "    \"Process\": \"svchost.exe:services.exe\",\n"
            "    \"CmdLine\": \"-k netsvcs:\",\n"
            "    \"ExitCodes\": 0,\n"
            "    \"EventLog\": 1\n"
            "  },\n"
            "  \"warnings\": [],\n"
            "  \"notices\": [],\n"
            "  \"services\": [],\n"
            "  \"wormThreads\": [],\n"
            "  \"hookedExports\": [],\n"
            "  \"notChecked\": [],\n"
            "  \"cleaning\": {\n"
            "    \"threads\": [],\n"
            "    \"engineRuns\": [],\n"
            "    \"filesNotHanded\": [],\n"
            "    \"services\": []\n"
            "  },\n"
            "  \"restoredKeys\": [],\n"
            "  \"verdict\": \"running\",\n"
            "  \"exitCode\": null\n"
            "}\n");
  EXPECT_FALSE(temporaryWhileWaiting);
  EXPECT_THAT(Summary(run), HasSubstr("\"endTime\": \"2026-12-23T2"));
  EXPECT_THAT(Summary(run), HasSubstr("\"verdict\": \"infected\",\n  \"exitCode\": 0\n}\n"));
}

TEST(RunSummary, TheSettingsFileIsNamedWhenTheWorkingFolderHasOne) {
  struct {
    const char* what;
    bool file;
    bool folder;
    const char* field;
    const wchar_t* debugLine;
  } cases[] = {
      {"a file", true, false, "\"settingsFile\": \"C:\\\\work\\\\Configuration.ini\",\n",
       L"Settings file: [C:\\work\\Configuration.ini]\n"},
      {"none", false, false, "\"settingsFile\": null,\n", L"Settings file: none, every option at its default\n"},
      {"a folder of that name", false, true, "\"settingsFile\": null,\n",
       L"Settings file: none, every option at its default\n"},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    if (c.file) run.WriteOptions("[options]\r\n");
    if (c.folder) run.machine.files.CreateDirectories(L"C:\\work\\Configuration.ini");
    EXPECT_EQ(run.Run({L"-s"}), 0) << c.what;
    EXPECT_THAT(Summary(run), HasSubstr(c.field)) << c.what;
    auto messages = run.DebugMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::wstring(c.debugLine)), 1) << c.what;
  }
}

// Text the worm writes reaches the summary whole, escaped as JSON asks; the
// logs keep showing it with '?' for each control character.
TEST(RunSummary, RegistryTextIsEscapedWholeAndTheLogsAreUnchanged) {
  support::WholeRun run;
  scenario::Service service;
  // A quote, an escape sequence, a bell, a letter beyond ASCII, a pair of
  // surrogates and a low surrogate alone.
  service.name = L"K\"a\x1b]0;x\x07v\u00e9\xD83D\xDE00\xDC00z";
  service.serviceDll = L"C:\\Windows\\System32\\evil.dll";
  service.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(run.machine, service);
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_THAT(Summary(run), HasSubstr("\"registry\": \"SYSTEM\\\\CurrentControlSet\\\\Services\\\\K\\\"a"
                                      "\\u001b]0;x\\u0007v\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdz\",\n"));
  EXPECT_THAT(run.ReportText(),
              HasSubstr(L"Registry: [SYSTEM\\CurrentControlSet\\Services\\K\"a?]0;x?v\u00e9\xD83D\xDE00\xDC00z]"));
}

}  // namespace
