// Configuration.ini's options, with expectations taken from what each kind
// of key in the table means, and the thread scan's pairs formed from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/option_table.h"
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

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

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

std::vector<const OptionEntry*> EntriesOf(OptionEntry::Kind kind) {
  size_t count = 0;
  const OptionEntry* table = OptionTable(&count);
  std::vector<const OptionEntry*> entries;
  for (size_t k = 0; k < count; ++k)
    if (table[k].kind == kind) entries.push_back(&table[k]);
  return entries;
}

int DefaultOf(const OptionEntry& flag) { return std::wstring(flag.defaultText) == L"1" ? 1 : 0; }

// Every other flag and text of the table at its default: a key reads only itself.
void ExpectOthersAtTheirDefaults(const RunOptions& options, const OptionEntry& written, const std::string& ini) {
  for (const OptionEntry* flag : EntriesOf(OptionEntry::kFlag)) {
    if (flag != &written) {
      EXPECT_EQ(options.*flag->flag, DefaultOf(*flag)) << ini << " " << flag->name;
    }
  }
  for (const OptionEntry* text : EntriesOf(OptionEntry::kText)) {
    if (text != &written) {
      EXPECT_EQ(options.*text->text, text->defaultText) << ini << " " << text->name;
    }
  }
}

std::string Lower(const char* name) {
  std::string lower;
  for (const char* c = name; *c; ++c) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return lower;
}

TEST(Options, EveryFlagIsOnOnlyForTheTextOneAndNamesAnyOtherValue) {
  struct {
    const char* value;
    int on;
    bool notice;
  } values[] = {
      {"1", 1, false}, {"0", 0, false}, {"true", 0, true}, {"yes", 0, true}, {"01", 0, true},
      {"2", 0, true},  {"", 0, true},   {"1x", 0, true},   {"-1", 0, true},
      // The profile reader drops the blanks around a value.
      {" 1 ", 1, false},
  };
  ASSERT_FALSE(EntriesOf(OptionEntry::kFlag).empty());
  for (const OptionEntry* flag : EntriesOf(OptionEntry::kFlag)) {
    const std::string name = flag->name;
    EXPECT_EQ(ReadFrom(nullptr).*flag->flag, DefaultOf(*flag)) << name;
    EXPECT_EQ(ReadFrom("[options]\r\n").*flag->flag, DefaultOf(*flag)) << name;
    // Another section's key is not the tool's.
    std::string other = "[other]\r\n" + name + "=" + (DefaultOf(*flag) ? "0" : "1") + "\r\n";
    EXPECT_EQ(ReadFrom(other.c_str()).*flag->flag, DefaultOf(*flag)) << other;
    for (const auto& v : values) {
      std::string ini = "[options]\r\n" + name + "=" + v.value + "\r\n";
      RunOptions options = ReadFrom(ini.c_str());
      EXPECT_EQ(options.*flag->flag, v.on) << ini;
      std::vector<std::wstring> notices;
      if (v.notice)
        notices.push_back(L"Configuration.ini: " + Wide(name) + L"=" + Wide(v.value) + L" is not 1, so " + Wide(name) +
                          L" is off.\n");
      EXPECT_EQ(options.notices, notices) << ini;
      ExpectOthersAtTheirDefaults(options, *flag, ini);
    }
    // Section and key names ignore case; a notice shows the file's spelling.
    const std::string lower = Lower(flag->name);
    EXPECT_EQ(ReadFrom(("[OPTIONS]\n" + lower + " = 1\n").c_str()).*flag->flag, 1) << lower;
    EXPECT_EQ(ReadFrom(("[options]\r\n" + lower + "=on\r\n").c_str()).notices,
              std::vector<std::wstring>{L"Configuration.ini: " + Wide(lower) + L"=on is not 1, so " + Wide(lower) +
                                        L" is off.\n"})
        << lower;
  }
}

TEST(Options, EveryTextIsReadWholeAndTakesItsDefaultOnlyWhenAbsent) {
  ASSERT_FALSE(EntriesOf(OptionEntry::kText).empty());
  for (const OptionEntry* text : EntriesOf(OptionEntry::kText)) {
    const std::string name = text->name;
    EXPECT_EQ(ReadFrom(nullptr).*text->text, text->defaultText) << name;
    EXPECT_EQ(ReadFrom("[options]\r\nOther=1\r\n").*text->text, text->defaultText) << name;
    struct {
      std::string value;
      std::wstring read;
    } values[] = {
        {"", L""},
        {"a.exe", L"a.exe"},
        // Inner blanks and colons are the value's; the reader drops those around it.
        {" a b.exe : c.exe ", L"a b.exe : c.exe"},
        // Around the first buffer offered (260 units) and far beyond it.
        {std::string(258, 'p'), std::wstring(258, L'p')},
        {std::string(259, 'p'), std::wstring(259, L'p')},
        {std::string(260, 'p'), std::wstring(260, L'p')},
        {std::string(261, 'p'), std::wstring(261, L'p')},
        {std::string(519, 'p'), std::wstring(519, L'p')},
        {std::string(520, 'p'), std::wstring(520, L'p')},
        {std::string(100000, 'p'), std::wstring(100000, L'p')},
    };
    for (const auto& v : values) {
      std::string ini = "[options]\r\n" + Lower(text->name) + "=" + v.value + "\r\n";
      RunOptions options = ReadFrom(ini.c_str());
      EXPECT_EQ(options.*text->text, v.read) << name << " " << v.value.size();
      EXPECT_THAT(options.notices, IsEmpty()) << name << " " << v.value.size();
      ExpectOthersAtTheirDefaults(options, *text, name);
    }
  }
}

// The package's file holds every key of the table, in its order, with its
// comment and the value the package sets; read, it gives exactly those
// values and no notice.
TEST(Options, ThePackagedFileCarriesEveryKeyOfTheTable) {
  std::ifstream file(KARVELON_PACKAGED_SETTINGS, std::ios::binary);
  ASSERT_TRUE(file) << KARVELON_PACKAGED_SETTINGS;
  std::string packaged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t section = packaged.find("\n[options]\n");
  ASSERT_NE(section, std::string::npos);
  std::string expected = "[options]\n";
  size_t count = 0;
  const OptionEntry* table = OptionTable(&count);
  for (size_t k = 0; k < count; ++k) {
    std::istringstream comment(table[k].packageComment);
    for (std::string line; std::getline(comment, line);) expected += "; " + line + "\n";
    expected += std::string(table[k].name) + "=" + table[k].packagedValue + "\n";
  }
  EXPECT_EQ(packaged.substr(section + 1), expected);
  // Above the section, comments only.
  std::istringstream header(packaged.substr(0, section + 1));
  for (std::string line; std::getline(header, line);) EXPECT_TRUE(line.empty() || line[0] == ';') << line;

  RunOptions options = ReadFrom(packaged.c_str());
  EXPECT_THAT(options.notices, IsEmpty());
  for (const OptionEntry* flag : EntriesOf(OptionEntry::kFlag))
    EXPECT_EQ(options.*flag->flag, std::string(flag->packagedValue) == "1" ? 1 : 0) << flag->name;
  for (const OptionEntry* text : EntriesOf(OptionEntry::kText))
    EXPECT_EQ(options.*text->text, Wide(text->packagedValue)) << text->name;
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
