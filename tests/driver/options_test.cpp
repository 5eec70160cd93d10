// Configuration.ini's options and the thread scan's pairs formed from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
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

// Reads the options from a working folder that holds `ini` (nullptr: no file).
RunOptions ReadFrom(const char* ini) {
  winsim::Machine machine;
  machine.files.SetCurrentDirectory(L"C:\\work");
  // A file of the same name in the Windows folder must not be read.
  machine.files.PutFile(L"C:\\Windows\\Configuration.ini", std::string("[options]\r\nClean=1\r\nProcess=win.exe\r\n"));
  if (ini) machine.files.PutFile(L"C:\\work\\Configuration.ini", std::string(ini));
  RunOptions options;
  for (auto& unit : options.Process) unit = L'#';
  for (auto& unit : options.CmdLine) unit = L'#';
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
    EXPECT_EQ(std::wstring(options.Process), c.process) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(std::wstring(options.CmdLine), c.cmdLine) << (c.ini ? c.ini : "no file");
  }
}

TEST(Options, ALongTextIsCutTo258Characters) {
  std::string process(300, 'p');
  std::string cmdLine(258, 'c');
  std::string ini = "[options]\r\nProcess=" + process + "\r\nCmdLine=" + cmdLine + "\r\n";
  RunOptions options = ReadFrom(ini.c_str());
  EXPECT_EQ(std::wstring(options.Process), std::wstring(258, L'p'));
  EXPECT_EQ(std::wstring(options.CmdLine), std::wstring(258, L'c'));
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
    std::wstring(c.process).copy(options.Process, 259);
    std::wstring(c.cmdLine).copy(options.CmdLine, 259);
    EXPECT_EQ(FormScanPairs(options), c.pairs) << "Process=" << testing::PrintToString(std::wstring(c.process))
                                               << " CmdLine=" << testing::PrintToString(std::wstring(c.cmdLine));
  }
}

TEST(ScanPairs, FormedFromTheFileAsRead) {
  RunOptions options = ReadFrom("[options]\r\nProcess=a.exe:b.exe\r\nCmdLine=\r\n");
  EXPECT_EQ(FormScanPairs(options), (std::vector<ScanPair>{{L"a.exe", L""}, {L"b.exe", L""}}));
}

}  // namespace
