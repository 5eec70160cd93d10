#include "driver/options.h"

#include "driver/option_table.h"
#include "driver/working_folder.h"
#include "log/debug_agent.h"
#include "log/rc4.h"
#include "log/run_summary.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const wchar_t kOptionsFile[] = L".\\Configuration.ini";
const wchar_t kOptionsSection[] = L"options";
// The first offer; most values fit, longer ones double it until they do.
const DWORD kFirstOfferUnits = 260;

// The profile reader into buffers that grow until the answer is shorter than
// `cutResult(size)`, the result it gives for a cut answer; `keyName` null
// lists the section's key names, each ending in a NUL.
std::wstring ReadWhole(const wchar_t* keyName, const wchar_t* defaultText, DWORD (*cutResult)(DWORD size)) {
  for (DWORD size = kFirstOfferUnits;; size *= 2) {
    std::wstring buffer(size, L'\0');
    DWORD length = GetPrivateProfileStringW(kOptionsSection, keyName, defaultText, &buffer[0], size, kOptionsFile);
    if (length < cutResult(size)) return buffer.substr(0, length);
  }
}

DWORD CutValueResult(DWORD size) { return size - 1; }
DWORD CutListResult(DWORD size) { return size - 2; }

std::wstring ReadOptionText(const wchar_t* keyName, const wchar_t* defaultText) {
  return ReadWhole(keyName, defaultText, CutValueResult);
}

// The names as the file spells them, in file order; an empty name too.
std::vector<std::wstring> ReadOptionKeyNames() {
  std::wstring list = ReadWhole(nullptr, L"", CutListResult);
  std::vector<std::wstring> names;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(L'\0', start);
    if (end == std::wstring::npos) end = list.size();
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool SeenBefore(const std::vector<std::wstring>& names, size_t index) {
  for (size_t k = 0; k < index; ++k)
    if (platform::AsciiEqualNoCase(names[k].c_str(), names[index].c_str())) return true;
  return false;
}

// One line per key the tool does not know, per flag that is neither 0 nor 1
// and for a DebugLogKey that cannot key the cipher. A key written twice is
// read (and judged) once, as the profile reader takes its first value.
std::vector<std::wstring> SettingsNotices() {
  std::vector<std::wstring> notices;
  std::vector<std::wstring> names = ReadOptionKeyNames();
  for (size_t k = 0; k < names.size(); ++k) {
    if (SeenBefore(names, k)) continue;
    // Shown as the file spells it, but never as control characters of its own.
    const std::wstring name = platform::PrintableText(names[k].c_str());
    const OptionEntry* entry = FindOption(names[k].c_str());
    if (!entry) {
      notices.push_back(L"Configuration.ini: the key " + name + L" is not known, so it is ignored.\n");
    } else if (entry->kind == OptionEntry::kFlag) {
      std::wstring value = ReadOptionText(names[k].c_str(), L"");
      if (value != L"0" && value != L"1")
        notices.push_back(L"Configuration.ini: " + name + L"=" + platform::PrintableText(value.c_str()) +
                          L" is not 1, so " + name + L" is off.\n");
    } else if (entry->kind == OptionEntry::kKey) {
      // An empty value asks for the built-in key.
      std::wstring value = ReadOptionText(names[k].c_str(), L"");
      unsigned char key[kDebugLogKeyLength];
      if (!value.empty() && !ParseDebugLogKey(value.c_str(), key))
        notices.push_back(
            L"Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so Debug.log is enciphered with the "
            L"built-in key.\n");
    }
  }
  return notices;
}

// Splits at ':' into the non-empty tokens, in order.
std::vector<std::wstring> SplitAtColons(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  std::wstring token;
  for (wchar_t unit : text) {
    if (unit != L':') {
      token += unit;
      continue;
    }
    if (!token.empty()) tokens.push_back(token);
    token.clear();
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

}  // namespace

int ReadOptionFlag(const wchar_t* keyName) {
  const OptionEntry* entry = FindOption(keyName);
  return ReadOptionText(keyName, entry ? entry->defaultText : L"") == L"1" ? 1 : 0;
}

void ReadRunOptions(RunOptions& options) {
  size_t count = 0;
  const OptionEntry* table = OptionTable(&count);
  for (size_t k = 0; k < count; ++k) {
    const OptionEntry& entry = table[k];
    if (entry.kind == OptionEntry::kFlag) options.*entry.flag = ReadOptionFlag(OptionName(entry).c_str());
    else if (entry.kind == OptionEntry::kText)
      options.*entry.text = ReadOptionText(OptionName(entry).c_str(), entry.defaultText);
  }
  options.notices = SettingsNotices();
}

void NoteSettingsFile() {
  DWORD attributes = GetFileAttributesW(kOptionsFile);
  bool present = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  std::wstring path = present ? InWorkingFolder(L"Configuration.ini") : std::wstring();
  CDebugAgent* log = CDebugAgent::GetInstance();
  if (present) log->Print(0, L"Settings file: [%s]\n", path.c_str());
  else log->Print(0, L"Settings file: none, every option at its default\n");
  RecordSettingsFile(path);
}

void ReportSettingsNotices(const RunOptions& options) {
  for (const std::wstring& notice : options.notices) ReportNotice(notice.c_str());
}

std::vector<ScanPair> FormScanPairs(const RunOptions& options) {
  std::vector<std::wstring> images = SplitAtColons(options.Process);
  std::vector<std::wstring> commandLines = SplitAtColons(options.CmdLine);
  std::vector<ScanPair> pairs;
  // No image name at all: one pair that matches every process.
  if (images.empty()) {
    pairs.push_back({L"", commandLines.empty() ? L"" : commandLines[0]});
    return pairs;
  }
  for (size_t k = 0; k < images.size(); ++k)
    pairs.push_back({images[k], k < commandLines.size() ? commandLines[k] : L""});
  return pairs;
}
