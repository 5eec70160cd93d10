// Configuration.ini's options and the thread scan's pairs formed from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/options.h"
#include "support/whole_run.h"
#include "winsim/machine/machine.h"

// Found by argument lookup, so they live beside ScanPair; static keeps them to this file.
static bool operator==(const ScanPair& a, const ScanPair& b) {
  return a.imageName == b.imageName && a.commandLineText == b.commandLineText;
}
static void PrintTo(const ScanPair& pair, std::ostream* out) {
  *out << "(" << testing::PrintToString(pair.imageName) << ", " << testing::PrintToString(pair.commandLineText)
       << ")";
}

namespace {

using testing::IsEmpty;

// Reads the options from a working folder that holds `ini` (nullptr: no file).
RunOptions ReadFrom(const char* ini) {
  winsim::Machine machine;
  machine.files.SetCurrentDirectory(L"C:\\work");
  // A file of the same name in the Windows folder must not be read.
  machine.files.PutFile(L"C:\\Windows\\Configuration.ini", std::string("[options]\r\nClean=1\r\nProcess=win.exe\r\n"));
  if (ini) machine.files.PutFile(L"C:\\work\\Configuration.ini", std::string(ini));
  RunOptions options;
  options.Process = L"#";
  options.CmdLine = L"#";
  ReadRunOptions(options);
  EXPECT_TRUE(machine.OpenResources().empty());
  return options;
}

TEST(Options, FlagsAreOneOnlyForTheTextOne) {
  struct {
    const char* ini;
    int clean;
    int restart;
  } cases[] = {
      {nullptr, 0, 0},
      {"[options]\r\n", 0, 0},
      {"[options]\r\nClean=1\r\n", 1, 0},
      {"[options]\r\nClean=1\r\nRestartService=1\r\n", 1, 1},
      {"[Options]\nclean = 1\nRESTARTSERVICE=1\n", 1, 1},
      {"[options]\r\nClean=true\r\nRestartService=yes\r\n", 0, 0},
      {"[options]\r\nClean=01\r\nRestartService=2\r\n", 0, 0},
      {"[options]\r\nClean=\r\nRestartService=1 \r\n", 0, 1},
      {"[options]\r\nClean=1x\r\n", 0, 0},
      {"[other]\r\nClean=1\r\nRestartService=1\r\n", 0, 0},
  };
  for (const auto& c : cases) {
    RunOptions options = ReadFrom(c.ini);
    EXPECT_EQ(options.Clean, c.clean) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(options.RestartService, c.restart) << (c.ini ? c.ini : "no file");
  }
}

TEST(Options, TextsTakeTheirDefaultOnlyWhenTheKeyIsAbsent) {
  struct {
    const char* ini;
    const wchar_t* process;
    const wchar_t* cmdLine;
  } cases[] = {
      {nullptr, L"svchost.exe:services.exe", L"-k netsvcs:"},
      {"[options]\r\nClean=1\r\n", L"svchost.exe:services.exe", L"-k netsvcs:"},
      {"[options]\r\nProcess=a.exe\r\nCmdLine=\r\n", L"a.exe", L""},
      {"[options]\r\nProcess=\r\n", L"", L"-k netsvcs:"},
      {"[options]\r\nProcess = a b.exe : c.exe \r\nCmdLine=-k x y\r\n", L"a b.exe : c.exe", L"-k x y"},
  };
  for (const auto& c : cases) {
    RunOptions options = ReadFrom(c.ini);
    EXPECT_EQ(options.Process, c.process) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(options.CmdLine, c.cmdLine) << (c.ini ? c.ini : "no file");
  }
}

TEST(Options, TextsOfAnyLengthAreReadWhole) {
  // Around the first buffer offered (260 units) and far beyond it.
  for (size_t units : {258, 259, 260, 261, 519, 520, 100000}) {
    std::string process(units, 'p');
    std::string cmdLine(units, 'c');
    std::string ini = "[options]\r\nProcess=" + process + "\r\nCmdLine=" + cmdLine + "\r\n";
    RunOptions options = ReadFrom(ini.c_str());
    EXPECT_EQ(options.Process, std::wstring(units, L'p')) << units;
    EXPECT_EQ(options.CmdLine, std::wstring(units, L'c')) << units;
    EXPECT_THAT(options.notices, IsEmpty()) << units;
  }
}

TEST(Options, EveryPairOfALongListIsFormed) {
  // 1,000 names with the service host last, and its command line 1,000th.
  std::string process, cmdLine;
  for (int k = 0; k < 999; ++k) {
    process += "p" + std::to_string(k) + ".exe:";
    cmdLine += "x" + std::to_string(k) + ":";
  }
  process += "svchost.exe";
  cmdLine += "-k netsvcs";
  RunOptions options = ReadFrom(("[options]\r\nProcess=" + process + "\r\nCmdLine=" + cmdLine + "\r\n").c_str());
  std::vector<ScanPair> pairs = FormScanPairs(options);
  ASSERT_EQ(pairs.size(), 1000u);
  EXPECT_EQ(pairs[0], (ScanPair{L"p0.exe", L"x0"}));
  EXPECT_EQ(pairs.back(), (ScanPair{L"svchost.exe", L"-k netsvcs"}));
}

TEST(Options, NoticesNameWhatTheToolDoesNotTakeAsWritten) {
  const std::wstring kKeyNotice =
      L"Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so Debug.log is enciphered with the built-in "
      L"key.\n";
  const std::string digits(256, 'a');
  struct {
    std::string ini;
    std::vector<std::wstring> notices;
  } cases[] = {
      {"[options]\r\nClean=1\r\nRestartService=0\r\nExitCodes=1\r\nProcess=\r\nCmdLine=x\r\nDebugLogKey=" + digits +
           "\r\n",
       {}},
      // Names ignore case; an empty key asks for the built-in key.
      {"[options]\r\nclean=0\r\nDEBUGLOGKEY=\r\n", {}},
      {"[options]\r\nClean=true\r\nRestartservice=01\r\nExitCodes=\r\n",
       {L"Configuration.ini: Clean=true is not 1, so Clean is off.\n",
        L"Configuration.ini: Restartservice=01 is not 1, so Restartservice is off.\n",
        L"Configuration.ini: ExitCodes= is not 1, so ExitCodes is off.\n"}},
      // In file order; a key written twice is judged once, by its first value.
      {"[options]\r\nCleen=1\r\nClean=2\r\nClean=1\r\n=x\r\nCleen=1\r\n",
       {L"Configuration.ini: the key Cleen is not known, so it is ignored.\n",
        L"Configuration.ini: Clean=2 is not 1, so Clean is off.\n",
        L"Configuration.ini: the key  is not known, so it is ignored.\n"}},
      {"[options]\r\nDebugLogKey=" + digits.substr(1) + "\r\n", {kKeyNotice}},
      {"[options]\r\nDebugLogKey=" + digits + "a\r\n", {kKeyNotice}},
      {"[options]\r\nDebugLogKey=" + digits.substr(1) + "g\r\n", {kKeyNotice}},
      // Text of the file cannot drive the console.
      {"[options]\r\nExitCodes=\x1b[2J\r\nNew\x07=1\r\n",
       {L"Configuration.ini: ExitCodes=?[2J is not 1, so ExitCodes is off.\n",
        L"Configuration.ini: the key New? is not known, so it is ignored.\n"}},
      // Other sections and comments are not the tool's business.
      {"[other]\r\nClean=x\r\n[options]\r\n;Clean=x\r\nNoEquals\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadFrom(c.ini.c_str()).notices, c.notices) << c.ini;
  EXPECT_THAT(ReadFrom(nullptr).notices, IsEmpty());
}

TEST(Options, AListOfKeysLongerThanTheFirstOfferIsReadWhole) {
  std::string ini = "[options]\r\n";
  for (int k = 0; k < 200; ++k) ini += "Unknown" + std::to_string(k) + "=1\r\n";
  ini += "Clean=yes\r\n";
  std::vector<std::wstring> notices = ReadFrom(ini.c_str()).notices;
  ASSERT_EQ(notices.size(), 201u);
  EXPECT_EQ(notices[199], L"Configuration.ini: the key Unknown199 is not known, so it is ignored.\n");
  EXPECT_EQ(notices[200], L"Configuration.ini: Clean=yes is not 1, so Clean is off.\n");
}

TEST(ScanPairs, PairImageNamesWithCommandLinesByPosition) {
  struct {
    const wchar_t* process;
    const wchar_t* cmdLine;
    std::vector<ScanPair> pairs;
  } cases[] = {
      {L"svchost.exe:services.exe", L"-k netsvcs:", {{L"svchost.exe", L"-k netsvcs"}, {L"services.exe", L""}}},
      {L"a.exe::b.exe", L"x", {{L"a.exe", L"x"}, {L"b.exe", L""}}},
      {L"a.exe:b.exe:c.exe", L"x::y", {{L"a.exe", L"x"}, {L"b.exe", L"y"}, {L"c.exe", L""}}},
      {L":a.exe:", L":x:", {{L"a.exe", L"x"}}},
      {L"a.exe", L"x:y", {{L"a.exe", L"x"}}},
      {L"a.exe", L"", {{L"a.exe", L""}}},
      {L"a.exe", L":", {{L"a.exe", L""}}},
      {L"a.exe:b.exe", L"", {{L"a.exe", L""}, {L"b.exe", L""}}},
      {L" a.exe : b", L" -k x ", {{L" a.exe ", L" -k x "}, {L" b", L""}}},
      // No image name: one pair for every process, with the first command line.
      {L"", L"-k netsvcs", {{L"", L"-k netsvcs"}}},
      {L":", L"-k netsvcs:", {{L"", L"-k netsvcs"}}},
      {L":::", L"::y:z", {{L"", L"y"}}},
      {L"", L"", {{L"", L""}}},
      {L":", L":", {{L"", L""}}},
  };
  for (const auto& c : cases) {
    RunOptions options{};
    options.Process = c.process;
    options.CmdLine = c.cmdLine;
    EXPECT_EQ(FormScanPairs(options), c.pairs) << "Process=" << testing::PrintToString(std::wstring(c.process))
                                               << " CmdLine=" << testing::PrintToString(std::wstring(c.cmdLine));
  }
}

TEST(ScanPairs, FormedFromTheFileAsRead) {
  RunOptions options = ReadFrom("[options]\r\nProcess=a.exe:b.exe\r\nCmdLine=\r\n");
  EXPECT_EQ(FormScanPairs(options), (std::vector<ScanPair>{{L"a.exe", L""}, {L"b.exe", L""}}));
}

// Notices go to every output once the logs are open, in file order, and are
// recorded; they leave the verdict and the exit code of a clean run alone.
TEST(Options, NoticesArePrintedAndRecordedAndTheScanStaysComplete) {
  support::WholeRun run;
  run.WriteOptions("[options]\r\nExitCodes=1\r\nClean=yes\r\nColour=blue\r\nDebugLogKey=12\r\n");
  EXPECT_EQ(run.Run({}), 0);
  const std::wstring notices[] = {
      L"Configuration.ini: Clean=yes is not 1, so Clean is off.\n",
      L"Configuration.ini: the key Colour is not known, so it is ignored.\n",
      L"Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so Debug.log is enciphered with the built-in "
      L"key.\n"};
  std::vector<std::wstring> messages = run.DebugMessages();
  auto settings = std::find(messages.begin(), messages.end(), L"Settings file: [C:\\work\\Configuration.ini]\n");
  ASSERT_NE(settings, messages.end());
  ASSERT_GE(messages.end() - settings, 4);
  EXPECT_EQ(std::vector<std::wstring>(settings + 1, settings + 4), std::vector<std::wstring>(notices, notices + 3));
  EXPECT_EQ(run.ConsoleBytes().find("Configuration.ini: Clean=yes is not 1, so Clean is off.\r\n"
                                    "Configuration.ini: the key Colour is not known, so it is ignored.\r\n"
                                    "Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so Debug.log is "
                                    "enciphered with the built-in key.\r\n"
                                    "Scanning, please wait...\r\n"),
            0u);
  EXPECT_THAT(run.ReportText(), testing::HasSubstr(L"Configuration.ini: the key Colour is not known, so it is ignored.\r\n\r\n"));
  EXPECT_THAT(run.ReportText(), testing::HasSubstr(L"Congratulations! Your system is clean!\r\n"));
  std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
  EXPECT_THAT(summary, testing::HasSubstr("  \"warnings\": [],\n"
                                          "  \"notices\": [\n"
                                          "    \"Configuration.ini: Clean=yes is not 1, so Clean is off.\",\n"
                                          "    \"Configuration.ini: the key Colour is not known, so it is ignored.\",\n"
                                          "    \"Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so "
                                          "Debug.log is enciphered with the built-in key.\"\n"
                                          "  ],\n"));
  EXPECT_THAT(summary, testing::HasSubstr("  \"verdict\": \"clean\",\n"));
}

}  // namespace
