#include "driver/event_source.h"

#include <string>

#include "platform/owner.h"
#include "platform/text.h"
#include "services/query_reg_string.h"

const wchar_t kEventSourceName[] = L"KarvelonRemover";

namespace {

const wchar_t kSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KarvelonRemover";
const DWORD kTypesSupported = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// Windows' longest path; longer registered texts are another file anyway.
const size_t kLongestPath = 32767;

// This program's full path; empty when the system cannot tell it whole.
std::wstring OwnProgramPath() {
  for (DWORD size = MAX_PATH; size <= kLongestPath + 1; size *= 2) {
    std::wstring buffer(size, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &buffer[0], size);
    if (length == 0) return std::wstring();
    if (length < size) return buffer.substr(0, length);
  }
  return std::wstring();
}

bool NamesProgram(HKEY key, const std::wstring& program) {
  std::wstring registered;
  if (QueryRegString(key, L"EventMessageFile", kLongestPath, registered) != RegStringRead::kRead) return false;
  return platform::AsciiEqualNoCase(registered.c_str(), program.c_str());
}

bool TypesRegistered(HKEY key) {
  DWORD type = REG_NONE;
  DWORD types = 0;
  DWORD size = sizeof types;
  return RegQueryValueExW(key, L"TypesSupported", nullptr, &type, reinterpret_cast<LPBYTE>(&types), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && types == kTypesSupported;
}

}  // namespace

LONG RegisterEventMessageFile() {
  const std::wstring program = OwnProgramPath();
  if (program.empty()) return static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER);
  platform::UniqueKey key;
  // Read first: a registration that stands needs no right to write.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS &&
      NamesProgram(key.Get(), program) && TypesRegistered(key.Get()))
    return ERROR_SUCCESS;
  LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                               nullptr, key.Receive(), nullptr);
  if (error != ERROR_SUCCESS) return error;
  // A literal path: REG_SZ, so that no part of it is taken for a variable.
  const DWORD pathBytes = static_cast<DWORD>((program.size() + 1) * 2);
  error = RegSetValueExW(key.Get(), L"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                         pathBytes);
  if (error != ERROR_SUCCESS) return error;
  return RegSetValueExW(key.Get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kTypesSupported),
                        sizeof kTypesSupported);
}
