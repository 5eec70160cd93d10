#include "services/service_host_expansion.h"

#include <vector>

#include "platform/owner.h"
#include "platform/process_width.h"
#include "platform/text.h"
#include "platform/win32.h"
#include "platform/wow64.h"
#include "services/query_reg_string.h"
#include "trust/service_dll_path.h"

namespace {

// A name whose value differs between the 32-bit and the 64-bit view, the
// variable the 64-bit value has under WOW64, and where the registry keeps it
// (null: no such value).
struct NativeName {
  const wchar_t* seen;
  const wchar_t* variable;
  const wchar_t* registryValue;
};
const NativeName kNativeNames[] = {
    {L"ProgramFiles", L"ProgramW6432", L"ProgramFilesDir"},
    {L"CommonProgramFiles", L"CommonProgramW6432", L"CommonFilesDir"},
    {L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_ARCHITEW6432", nullptr},
};
const wchar_t kCurrentVersionPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

bool ReadVariable(const wchar_t* name, std::wstring& value) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0 || size > kLongestLoadedPath + 1) return false;
  std::vector<wchar_t> units(size, 0);
  DWORD length = GetEnvironmentVariableW(name, units.data(), size);
  if (length == 0 || length >= size) return false;
  value.assign(units.data(), length);
  return true;
}

// Windows before 7 has no ProgramW6432; the registry's 64-bit view holds the
// folders it sets ProgramFiles from.
bool ReadNativeFolder(const wchar_t* registryValue, std::wstring& value) {
  if (!registryValue) return false;
  platform::UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    key.Receive()) != ERROR_SUCCESS)
    return false;
  return QueryRegString(key.Get(), registryValue, kLongestLoadedPath, value) == RegStringRead::kRead;
}

const NativeName* NativeNameOf(const std::wstring& name) {
  for (const NativeName& native : kNativeNames)
    if (platform::AsciiEqualNoCase(name.c_str(), native.seen)) return &native;
  return nullptr;
}

// `value` with each reference to a name of kNativeNames replaced by the
// 64-bit value. References are paired as the expansion pairs them: from one
// "%" to the next, and the scan goes on after the second.
bool WithNativeValues(const std::wstring& value, std::wstring& out) {
  out.clear();
  size_t at = 0;
  while (at < value.size()) {
    size_t open = value.find(L'%', at);
    size_t close = open == std::wstring::npos ? open : value.find(L'%', open + 1);
    if (close == std::wstring::npos) {
      out.append(value, at, std::wstring::npos);
      break;
    }
    const NativeName* native = NativeNameOf(value.substr(open + 1, close - open - 1));
    if (!native) {
      out.append(value, at, close + 1 - at);
    } else {
      std::wstring folder;
      if (!ReadVariable(native->variable, folder) && !ReadNativeFolder(native->registryValue, folder)) return false;
      out.append(value, at, open - at);
      out += folder;
    }
    at = close + 1;
  }
  return true;
}

}  // namespace

bool ExpandAsServiceHost(const std::wstring& value, std::wstring& expanded) {
  std::wstring source = value;
  if (!platform::kBuild64Bit && platform::ToolRunsUnderWow64() && !WithNativeValues(value, source)) return false;
  std::vector<wchar_t> units(260, 0);
  for (;;) {
    DWORD needed = ExpandEnvironmentStringsW(source.c_str(), units.data(), static_cast<DWORD>(units.size()));
    if (needed == 0 || needed > kLongestLoadedPath + 1) return false;
    if (needed <= units.size()) break;
    units.assign(needed, 0);
  }
  expanded.assign(units.data());
  return true;
}
