#include "driver/option_table.h"

#include "driver/options.h"
#include "platform/text.h"

namespace {

const OptionEntry kOptions[] = {
    {"Clean", OptionEntry::kFlag, L"0", &RunOptions::Clean, nullptr, L"1: clean what is found",
     "1: clean what is found (end worm threads, hand the reported service\n"
     "libraries to TestRVX.exe and wait for it, restore patched functions).",
     "0"},
    {"RestartService", OptionEntry::kFlag, L"0", &RunOptions::RestartService, nullptr,
     L"1: after cleaning, start the stopped\nautomatic netsvcs services",
     "1: after cleaning, start the stopped automatic netsvcs services again.\n"
     "Used only with Clean=1.",
     "0"},
    {"Process", OptionEntry::kText, L"svchost.exe:services.exe", nullptr, &RunOptions::Process,
     L"processes of the worm-thread scan", "Image names for the worm-thread scan, separated by \":\".",
     "svchost.exe:services.exe"},
    {"CmdLine", OptionEntry::kText, L"-k netsvcs:", nullptr, &RunOptions::CmdLine,
     L"their command-line texts, by position", "Command-line texts, in lower case, paired by position with Process.",
     "-k netsvcs:"},
    {"ExitCodes", OptionEntry::kFlag, L"0", &RunOptions::ExitCodes, nullptr, L"1: the exit code tells the outcome",
     "1: the exit code tells the outcome (0 clean, 1 infected and not cleaned,\n"
     "2 infected and cleaned, 3 incomplete scan, 4 report or run record not\n"
     "written, 1618 another run in progress). Any other value: the exit code of\n"
     "a run is always 0. This file sets 1, so that a launcher that reads exit\n"
     "codes sees an infected host; a run without this file (or without the key)\n"
     "keeps the built-in 0.",
     "1"},
    {"DebugLogKey", OptionEntry::kKey, L"", nullptr, nullptr,
     L"256 hexadecimal digits that encipher\nDebug.log (empty: the built-in key)",
     "256 hexadecimal digits that encipher Debug.log; empty means the built-in key\n"
     "(any other value also falls back to it, with a notice).",
     ""},
    {"EventLog", OptionEntry::kFlag, L"1", &RunOptions::EventLog, nullptr, nullptr,
     "1: at the end of each run, one event in the Application event log from the\n"
     "source KarvelonRemover for the outcome and one per finding (ids 1000-1012,\n"
     "see the guide); the source is registered with this program's path.\n"
     "0: no event and no registration.",
     "1"},
};

// The usage text's second column, after "  Name=default" and two spaces at least.
const size_t kUsageColumn = 36;

}  // namespace

const OptionEntry* OptionTable(size_t* count) {
  *count = sizeof(kOptions) / sizeof(kOptions[0]);
  return kOptions;
}

std::wstring OptionName(const OptionEntry& entry) {
  std::string name(entry.name);
  return std::wstring(name.begin(), name.end());
}

const OptionEntry* FindOption(const wchar_t* name) {
  for (const OptionEntry& entry : kOptions)
    if (platform::AsciiEqualNoCase(name, OptionName(entry).c_str())) return &entry;
  return nullptr;
}

std::wstring OptionUsageLines() {
  std::wstring lines;
  for (const OptionEntry& entry : kOptions) {
    if (!entry.usage) continue;
    std::wstring line = L"  " + OptionName(entry) + L"=" + entry.defaultText;
    line.resize(kUsageColumn > line.size() + 2 ? kUsageColumn : line.size() + 2, L' ');
    for (const wchar_t* unit = entry.usage;; ++unit) {
      if (*unit == L'\0' || *unit == L'\n') {
        lines += line + L"\n";
        if (*unit == L'\0') break;
        line.assign(kUsageColumn, L' ');
        continue;
      }
      line += *unit;
    }
  }
  return lines;
}
