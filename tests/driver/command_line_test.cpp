// The first argument decides before anything happens: the usage text, the
// version and an unknown option are answered on the console of a machine
// that is ready to be cleaned, and nothing on it changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "karvelon_version.h"
#include "support/run_lock_holder.h"
#include "support/service_entries.h"
#include "support/whole_run.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

const wchar_t kEvilDll[] = L"C:\\Windows\\System32\\evil.dll";
const wchar_t kEngine[] = L"C:\\work\\TestRVX.exe";

// Clean=1 with a reported service and the engine at hand: any scan would
// print findings, start the engine and write the logs.
void ArmForCleaning(support::WholeRun& run) {
  scenario::Service service;
  service.name = L"Karv";
  service.serviceDll = kEvilDll;
  scenario::AddService(run.machine, service);
  run.machine.files.PutFile(kEvilDll, std::string("MZ"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  run.machine.files.PutFile(kEngine, std::string("MZ"));
  winsim::Program engine;
  engine.main = [](const std::wstring&) { return 0u; };
  run.machine.processes.SetProgram(kEngine, engine);
  run.WriteOptions("[options]\r\nClean=1\r\nRestartService=1\r\nExitCodes=1\r\n");
}

struct Answer {
  int exitCode;
  std::string console;
};

// One run with `argument` on an armed machine, checked to have touched nothing.
Answer AnswerOnArmedMachine(const std::wstring& argument) {
  support::WholeRun run;
  ArmForCleaning(run);
  run.NoteInputQueued();  // an answer waits for no key
  Answer answer{run.Run({argument}), run.ConsoleBytes()};
  std::string shown = testing::PrintToString(argument);
  EXPECT_FALSE(run.machine.files.Exists(L"C:\\work\\ZelvaneLog")) << shown;
  EXPECT_THAT(run.machine.processes.starts, IsEmpty()) << shown;
  EXPECT_FALSE(run.machine.token.IsEnabled(L"SeDebugPrivilege")) << shown;
  EXPECT_FALSE(run.machine.token.IsEnabled(L"SeTakeOwnershipPrivilege")) << shown;
  EXPECT_EQ(run.machine.files.Attributes(kEvilDll), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY)) << shown;
  EXPECT_THAT(run.machine.OpenResources(), IsEmpty()) << shown;
  return answer;
}

TEST(CommandLine, EveryHelpFormPrintsTheSameUsageAndExitsZero) {
  const std::wstring forms[] = {L"/?", L"-?", L"/h", L"-h", L"/help", L"-help", L"--help",
                                L"/H", L"-HELP", L"--Help", L"/hElP"};
  Answer first = AnswerOnArmedMachine(forms[0]);
  EXPECT_EQ(first.exitCode, 0);
  for (const std::wstring& form : forms) {
    Answer answer = AnswerOnArmedMachine(form);
    EXPECT_EQ(answer.exitCode, 0) << testing::PrintToString(form);
    EXPECT_EQ(answer.console, first.console) << testing::PrintToString(form);
  }
  // What an administrator needs from it: the switch, every key with its
  // default, every exit code and where the logs go.
  for (const char* part :
       {"Usage: KarvelonRemover.exe [-s]\r\n", "  -s ", "  Clean=0 ", "  RestartService=0 ",
        "  Process=svchost.exe:services.exe ", "  CmdLine=-k netsvcs: ", "  ExitCodes=0 ", "  DebugLogKey= ",
        "\r\n  0 ", "\r\n  1 ", "\r\n  2 ", "\r\n  3 ", "\r\n  4 ", "\r\n  1618 ", "\r\n  87 ", "ZelvaneLog"})
    EXPECT_THAT(first.console, HasSubstr(part));
  // Lines that fit an 80-column console without wrapping.
  std::istringstream lines(first.console);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty()) << "a line feed without carriage return";
    EXPECT_EQ(line.back(), '\r') << line;
    EXPECT_LT(line.size(), 81u) << line;
  }
}

TEST(CommandLine, TheVersionFormsPrintTheVersionLine) {
  for (const std::wstring form : {L"/version", L"-version", L"--version", L"--VERSION", L"/Version"}) {
    Answer answer = AnswerOnArmedMachine(form);
    EXPECT_EQ(answer.exitCode, 0) << testing::PrintToString(form);
    EXPECT_EQ(answer.console, "KarvelonRemover " KARVELON_VERSION_TEXT "\r\n") << testing::PrintToString(form);
  }
}

TEST(CommandLine, AnythingElseIsAnUnknownOptionWithTheUsageAndCode87) {
  const std::string usage = AnswerOnArmedMachine(L"/?").console;
  struct {
    std::wstring argument;
    std::string shown;
  } cases[] = {
      {L"/s", "/s"},       {L"-S", "-S"},       {L"/x", "/x"},         {L"--s", "--s"},
      {L"--silent", "--silent"}, {L"-", "-"},   {L"/", "/"},           {L"s", "s"},
      {L"scan", "scan"},   {L"", ""},           {L"/help2", "/help2"}, {L"-versions", "-versions"},
      // A control character reaches the console as '?', one above 255 too.
      {L"/\x1b[2J\x263A", "/?[2J?"},
  };
  for (const auto& c : cases) {
    Answer answer = AnswerOnArmedMachine(c.argument);
    EXPECT_EQ(answer.exitCode, 87) << c.shown;
    EXPECT_EQ(answer.console, "Unknown option: " + c.shown + "\r\n" + usage) << c.shown;
  }
}

TEST(CommandLine, AnAnswerIsGivenWhileAnotherRunHoldsTheLock) {
  for (const std::wstring argument : {L"/?", L"--version", L"/x"}) {
    support::WholeRun run;
    support::HoldRunLock(run.machine);
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");
    int code = run.Run({argument});
    EXPECT_EQ(code, argument == L"/x" ? 87 : 0);
    EXPECT_THAT(run.ConsoleBytes(), testing::Not(HasSubstr("Another run"))) << testing::PrintToString(argument);
  }
}

// "-s /?" is a silent run (RunSequence's tests); an unknown first argument
// is not saved by a silent second one.
TEST(CommandLine, OnlyTheFirstArgumentCounts) {
  support::WholeRun run;
  run.NoteInputQueued();
  EXPECT_EQ(run.Run({L"/x", L"-s"}), 87);
  EXPECT_THAT(run.ConsoleBytes(), testing::StartsWith("Unknown option: /x\r\n"));
  EXPECT_FALSE(run.machine.files.Exists(L"C:\\work\\ZelvaneLog"));
}

}  // namespace
