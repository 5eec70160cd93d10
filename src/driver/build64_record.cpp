/*
 * Decides whether ZelvaneLog\Summary.json describes one given run, and answers with the first
 * reason it does not, or with an empty string. The file is read whole under a size limit, split
 * into text members, and those members are compared one after another with the run id, the build,
 * the version and the exit code.
 */
#include "driver/build64_record.h"

#include <map>
#include <string>

#include "karvelon_version.h"
#include "log/json_reader.h"
#include "platform/owner.h"

namespace {

// Far above any run record; a larger file is no record of ours.
const DWORD kLargestRecord = 16u << 20;

bool ReadRecordText(std::string& text, DWORD& error) {
  platform::UniqueHandle file(CreateFileW(L"ZelvaneLog\\Summary.json", GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = GetLastError();
    return false;
  }
  // Zero from here on, so that a file that opened but is too large or ends early is reported as
  // unreadable, not as missing.
  error = 0;
  DWORD high = 0;
  DWORD size = GetFileSize(file.Get(), &high);
  if (high != 0 || size > kLargestRecord) return false;
  text.resize(size);
  DWORD total = 0;
  // One ReadFile may deliver less than asked for. A read of zero bytes means the file shrank after
  // its size was taken, and ends the loop as a failure.
  while (total < size) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), &text[total], size - total, &read, nullptr) || read == 0) return false;
    total += read;
  }
  return true;
}

std::string Narrow(const std::wstring& ascii) {
  std::string text;
  for (wchar_t unit : ascii) text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return text;
}

}  // namespace

std::wstring WhyNotThisRunsRecord(const std::wstring& runId, DWORD exitCode) {
  std::string text;
  DWORD error = 0;
  std::map<std::string, std::string> members;
  if (!ReadRecordText(text, error))
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? L"ZelvaneLog\\Summary.json is missing"
                                                                         : L"ZelvaneLog\\Summary.json cannot be read";
  if (!ReadJsonMembers(text, members)) return L"ZelvaneLog\\Summary.json cannot be read";
  // An absent member reads as an empty string through operator[], so an empty run id would match a
  // record that has none; it is refused first.
  if (runId.empty() || members["runId"] != Narrow(runId)) return L"it is the record of another run";
  if (members["build"] != "x64") return L"it is not the record of the 64-bit build";
  if (members["version"] != KARVELON_VERSION_TEXT) return L"it is not the record of version " KARVELON_VERSION_WIDE;
  // Compared as unsigned decimal text: an exit code of 0xFFFFFFFF must stand in the record as
  // 4294967295, not -1.
  if (members["exitCode"] != std::to_string(exitCode)) return L"it does not give the exit code the program ended with";
  return L"";
}
