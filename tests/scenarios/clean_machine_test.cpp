// A clean machine scanned with the tool's defaults and with cleaning on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/whole_run.h"
#include "winsim/core/text.h"

namespace {

std::string Utf16Bytes(const std::wstring& text) { return "\xFF\xFE" + winsim::Utf16Le(text); }

// The hook sweep names the one process of the standard machine, the tool's own.
const std::string kSweep = support::ToolSweepLine();
const std::wstring kReportSweep(kSweep.begin(), kSweep.end());

TEST(CleanMachine, DefaultRunReportsACleanSystem) {
  support::WholeRun run;
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.ConsoleBytes(),
            "Scanning, please wait...\r\n\r\n" + kSweep + "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n");
  EXPECT_EQ(run.ReportBytes(), Utf16Bytes(kReportSweep + L"\r\nCongratulations! Your system is clean!\r\n\r\n"));
  // The standard machine (Windows 7) has no service keys, and no process
  // that the default pairs select; its ntdll.dll has no file behind it.
  EXPECT_EQ(run.DebugMessages(),
            (std::vector<std::wstring>{L"Windows 7(Build 7601: Service Pack 1)\n\n", L"BaseProcessStart: 0x7c91b9d1\n",
                                       L"Settings file: none, every option at its default\n",
                                       L"Start SetSuspiciousFileList()\n", L"End SetSuspiciousFileList()\n",
                                       L"\nChecking Process : (500)C:\\work\\KarvelonRemover.exe\n",
                                       L"Export ZwQueryInformationProcess of C:\\WINDOWS\\system32\\ntdll.dll in "
                                       L"process [500] not checked: the library file is missing\n",
                                       L"Congratulations! Your system is clean!\n"}));
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

TEST(CleanMachine, CleaningWithNothingFoundStillGivesTheVerdict) {
  support::WholeRun run;
  const std::string ini = "[options]\r\nClean=1\r\nRestartService=1\r\n";
  run.WriteOptions(ini);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.ConsoleBytes(),
            "Scanning, please wait...\r\n\r\n" + kSweep + "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n");
  EXPECT_EQ(run.ReportText(), kReportSweep + L"\r\nCongratulations! Your system is clean!\r\n\r\n");
  EXPECT_EQ(run.machine.files.Contents(L"C:\\work\\Configuration.ini"), ini);
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

}  // namespace
