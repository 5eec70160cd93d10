#include "driver/command_line.h"

#include <string>

#include "driver/exit_code.h"
#include "driver/option_table.h"
#include "karvelon_version.h"
#include "platform/console.h"
#include "platform/text.h"

namespace {

const wchar_t* const kHelpForms[] = {L"/?", L"-?", L"/h", L"-h", L"/help", L"-help", L"--help"};
const wchar_t* const kVersionForms[] = {L"/version", L"-version", L"--version"};

// Kept within 80 columns, the narrowest console a session gets.
const wchar_t kUsageHead[] =
    L"KarvelonRemover finds the KARVELON worm on this machine, reports it and, with\n"
    L"Clean=1, removes it.\n"
    L"\n"
    L"Usage: KarvelonRemover.exe [-s]\n"
    L"  (nothing)  scan, report, clean when asked, then wait for a key\n"
    L"  -s         silent: no console, no key wait (any argument beginning with -s)\n"
    L"  /?, -h, --help   this text          --version   the version\n"
    L"\n"
    L"Configuration.ini in the working folder, section [options] (the defaults):\n";
const wchar_t kUsageTail[] =
    L"\n"
    L"Exit codes with ExitCodes=1 (else 0):\n"
    L"  0     clean: nothing found, nothing kept from looking\n"
    L"  1     infected, not cleaned (Clean=0, or a cleaning step failed)\n"
    L"  2     infected, and every cleaning step succeeded\n"
    L"  3     nothing found, but the scan was incomplete (see its warnings)\n"
    L"  4     nothing found, but the report or the run record was not written\n"
    L"  1618  another run is in progress: start again when it has ended\n"
    L"  87    an unknown option, whatever ExitCodes says; nothing was scanned\n"
    L"\n"
    L"The logs go to ZelvaneLog in the working folder: Report.log, Debug.log (read\n"
    L"it with ReadDebugLog.exe) and the run record Summary.json.\n";

std::wstring Usage() { return kUsageHead + OptionUsageLines() + kUsageTail; }

bool IsOneOf(const wchar_t* argument, const wchar_t* const* forms, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (platform::AsciiEqualNoCase(argument, forms[k])) return true;
  return false;
}

}  // namespace

CommandLine ReadCommandLine(int argc, wchar_t** argv) {
  if (argc < 2 || !argv[1]) return {CommandLine::kRun, 0, nullptr};
  const wchar_t* first = argv[1];
  if (first[0] == L'-' && first[1] == L's') return {CommandLine::kRun, 1, nullptr};
  if (IsOneOf(first, kHelpForms, sizeof(kHelpForms) / sizeof(kHelpForms[0]))) return {CommandLine::kHelp, 0, nullptr};
  if (IsOneOf(first, kVersionForms, sizeof(kVersionForms) / sizeof(kVersionForms[0])))
    return {CommandLine::kVersion, 0, nullptr};
  return {CommandLine::kUnknownOption, 0, first};
}

int AnswerCommandLine(const CommandLine& command) {
  switch (command.kind) {
    case CommandLine::kHelp:
      platform::WriteConsoleText(Usage().c_str());
      return 0;
    case CommandLine::kVersion:
      platform::WriteConsoleText(L"KarvelonRemover " KARVELON_VERSION_WIDE L"\n");
      return 0;
    case CommandLine::kUnknownOption: {
      // Shown, never obeyed: a control character could drive the terminal.
      std::wstring line = L"Unknown option: " + platform::PrintableText(command.argument) + L"\n";
      platform::WriteConsoleText(line.c_str());
      platform::WriteConsoleText(Usage().c_str());
      return kExitUnknownOption;
    }
    case CommandLine::kRun:
      break;
  }
  return 0;
}
