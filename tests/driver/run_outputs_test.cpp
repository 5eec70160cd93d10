// What a run says when its logs or its run record cannot be written, the
// exit code 4 that follows, and a report that is on disk message by message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/service_entries.h"
#include "support/whole_run.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

const wchar_t kLogFolder[] = L"C:\\work\\ZelvaneLog";
const wchar_t kSummary[] = L"C:\\work\\ZelvaneLog\\Summary.json";
const std::string kLogsLost =
    "Warning: the logs cannot be written in C:\\work\\ZelvaneLog, so this run leaves no report.\r\n";
const std::string kRecordLost = "Warning: the run record C:\\work\\ZelvaneLog\\Summary.json could not be written.\r\n";
const std::string kSweep = support::ToolSweepLine();
const std::string kScan = "Scanning, please wait...\r\n\r\n" + kSweep;
const std::string kVerdict = "Congratulations! Your system is clean!\r\n";
const std::string kPrompt = "Press any key to exit...\r\n";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Report.log's text for level-1 console lines: each message ends a line of its own.
std::wstring Reported(const std::string& consoleLine) {
  std::wstring text = Wide(consoleLine);
  return text.size() - 2 <= 80 ? text + L"\r\n" : text.substr(0, 80) + L"\r\n" + text.substr(80) + L"\r\n";
}

void PlantService(support::WholeRun& run) {
  scenario::Service service;
  service.name = L"Karv";
  service.serviceDll = L"C:\\Windows\\System32\\evil.dll";
  service.keySecurity = scenario::kReadDeniedSecurity;
  scenario::AddService(run.machine, service);
}

TEST(RunOutputs, AFileNamedZelvaneLogGivesBothWarningsAndExitCode4) {
  for (bool exitCodes : {true, false}) {
    support::WholeRun run;
    run.machine.files.PutFile(kLogFolder, std::string("in the way"));
    if (exitCodes) run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    EXPECT_EQ(run.Run(), exitCodes ? 4 : 0);
    // The scan itself looked everywhere, so its verdict stands.
    EXPECT_EQ(run.ConsoleBytes(), kLogsLost + kRecordLost + kScan + kVerdict + kPrompt);
    EXPECT_EQ(run.machine.files.Contents(kLogFolder), "in the way");
    EXPECT_THAT(run.LeftOpen(), IsEmpty());
  }
}

TEST(RunOutputs, ALogThatCannotBeOpenedIsRecordedInTheSummary) {
  struct {
    const char* what;
    const wchar_t* folderInTheWay;
    bool reportWritten;
  } cases[] = {
      {"Report.log", L"C:\\work\\ZelvaneLog\\Report.log", false},
      {"Debug.log", L"C:\\work\\ZelvaneLog\\Debug.log", true},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    run.machine.files.CreateDirectories(c.folderInTheWay);
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    EXPECT_EQ(run.Run({L"-s"}), 4) << c.what;
    std::string summary = run.machine.files.Contents(kSummary);
    EXPECT_THAT(summary, HasSubstr("  \"warnings\": [\n"
                                   "    \"Warning: the logs cannot be written in C:\\\\work\\\\ZelvaneLog, so this run "
                                   "leaves no report.\"\n"
                                   "  ],\n"))
        << c.what;
    EXPECT_THAT(summary, HasSubstr("  \"verdict\": \"incomplete\",\n  \"exitCode\": 4\n}\n")) << c.what;
    // Whatever log still opens holds the warning too.
    if (c.reportWritten) {
      EXPECT_EQ(run.ReportText(), Reported(kLogsLost) + Wide(kSweep) + L"\r\n" + Reported(kVerdict));
    }
  }
}

TEST(RunOutputs, ARecordThatCannotBeWrittenWarnsOnceAndGivesExitCode4) {
  support::WholeRun run;
  // The temporary name is a folder: neither the first record nor the last can be written.
  run.machine.files.CreateDirectories(L"C:\\work\\ZelvaneLog\\Summary.json.tmp");
  run.WriteOptions("[options]\r\nExitCodes=1\r\n");
  EXPECT_EQ(run.Run(), 4);
  EXPECT_EQ(run.ConsoleBytes(), kRecordLost + kScan + kVerdict + kPrompt);
  EXPECT_EQ(run.ReportText(), Reported(kRecordLost) + Wide(kSweep) + L"\r\n" + Reported(kVerdict));
  EXPECT_FALSE(run.machine.files.Exists(kSummary));
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST(RunOutputs, ARecordLostAtTheEndIsWarnedThereAndAFindingDecidesTheCode) {
  support::WholeRun run;
  PlantService(run);
  run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");
  run.machine.files.PutFile(L"C:\\work\\TestRVX.exe", std::string("MZ"));
  winsim::Program engine;
  // While the engine runs, the record of the start becomes read-only.
  engine.main = [&](const std::wstring&) {
    run.machine.files.SetAttributes(kSummary, FILE_ATTRIBUTE_READONLY);
    return 0u;
  };
  run.machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", engine);
  EXPECT_EQ(run.Run(), 2);
  EXPECT_THAT(run.ConsoleBytes(), testing::EndsWith(kSweep + kRecordLost + kPrompt));
  EXPECT_THAT(run.machine.files.Contents(kSummary), HasSubstr("\"verdict\": \"running\""));
  EXPECT_FALSE(run.machine.files.Exists(L"C:\\work\\ZelvaneLog\\Summary.json.tmp"));
}

TEST(RunOutputs, AFindingDecidesOverLostLogs) {
  support::WholeRun run;
  PlantService(run);
  run.machine.files.PutFile(kLogFolder, std::string("in the way"));
  run.WriteOptions("[options]\r\nExitCodes=1\r\n");
  EXPECT_EQ(run.Run({L"-s"}), 1);
}

// A run killed mid-way keeps in Report.log everything the console showed:
// here the moment is the start of the engine, before the tool waits for it.
TEST(RunOutputs, ReportLogHoldsEachMessageAsSoonAsItIsPrinted) {
  support::WholeRun run;
  PlantService(run);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  run.machine.files.PutFile(L"C:\\work\\TestRVX.exe", std::string("MZ"));
  std::string console, report;
  winsim::Program engine;
  engine.main = [&](const std::wstring&) {
    console = run.ConsoleBytes();
    run.machine.files.ReadBytes(support::WholeRun::kReportLog, report);
    return 0u;
  };
  run.machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", engine);
  EXPECT_EQ(run.Run({}), 0);
  const std::string finding =
      "KARVELON service found (Hidden registry):\r\n\tRegistry: [SYSTEM\\CurrentControlSet\\Services\\Karv]\r\n"
      "\tFile: [C:\\Windows\\System32\\evil.dll]\r\n\r\n";
  EXPECT_EQ(console, "Scanning, please wait...\r\n\r\n" + finding);
  EXPECT_EQ(support::DecodeUtf16Text(report),
            L"KARVELON service found (Hidden registry):\r\n\r\n"
            L"\tRegistry: [SYSTEM\\CurrentControlSet\\Services\\Karv]\r\n\r\n"
            L"\tFile: [C:\\Windows\\System32\\evil.dll]\r\n\r\n\r\n");
}

}  // namespace
