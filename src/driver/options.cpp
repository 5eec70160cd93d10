#include "driver/options.h"

#include "driver/working_folder.h"
#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const wchar_t kOptionsFile[] = L".\\Configuration.ini";
const wchar_t kOptionsSection[] = L"options";
const int kValueUnits = 260;

// One key of the options section into a zero-filled buffer; the reader is
// given one unit less than the buffer holds, so the text always ends in zero.
void ReadOptionText(const wchar_t* keyName, const wchar_t* defaultText, wchar_t (&value)[kValueUnits]) {
  for (auto& unit : value) unit = 0;
  GetPrivateProfileStringW(kOptionsSection, keyName, defaultText, value, kValueUnits - 1, kOptionsFile);
}

// Splits at ':' into the non-empty tokens, in order.
std::vector<std::wstring> SplitAtColons(const wchar_t* text) {
  std::vector<std::wstring> tokens;
  std::wstring token;
  for (const wchar_t* p = text;; ++p) {
    if (*p == L':' || *p == 0) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (*p == 0) break;
    } else {
      token += *p;
    }
  }
  return tokens;
}

}  // namespace

void ReadOptionFlag(const wchar_t* keyName, int* value) {
  wchar_t text[kValueUnits];
  ReadOptionText(keyName, L"", text);
  *value = text[0] == L'1' && text[1] == 0 ? 1 : 0;
}

void ReadOptionString(const wchar_t* keyName, const wchar_t* defaultText, wchar_t* destination) {
  wchar_t text[kValueUnits];
  ReadOptionText(keyName, defaultText, text);
  platform::CopyCut(destination, text, kValueUnits - 1);
}

void ReadRunOptions(RunOptions& options) {
  options.Clean = 0;
  // The flag reader stores 0 for an absent key, so an absent RestartService
  // means no restart, like every other value but "1".
  options.RestartService = 1;
  ReadOptionFlag(L"Clean", &options.Clean);
  ReadOptionFlag(L"RestartService", &options.RestartService);
  ReadOptionString(L"Process", L"svchost.exe:services.exe", options.Process);
  ReadOptionString(L"CmdLine", L"-k netsvcs:", options.CmdLine);
  ReadOptionFlag(L"ExitCodes", &options.ExitCodes);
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
