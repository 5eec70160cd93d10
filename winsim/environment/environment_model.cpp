/*
 * Keeps environment variables in a map whose comparator ignores case, so a lookup of PATH finds
 * the entry made as Path. Construction fills the map through Set, and later calls replace, erase
 * or read entries in that same map. Each entry holds the name's first spelling beside the value,
 * and Names reports those spellings in the map's order.
 */
#include "winsim/environment/environment.h"
#include "winsim/core/text.h"

namespace winsim {

bool Environment::NoCase::operator()(const std::wstring& a, const std::wstring& b) const {
  return LessNoCase(a, b);
}

Environment::Environment() {
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } defaults[] = {
      {L"ALLUSERSPROFILE", L"C:\\ProgramData"},
      {L"APPDATA", L"C:\\Users\\Administrator\\AppData\\Roaming"},
      {L"CommonProgramFiles", L"C:\\Program Files\\Common Files"},
      {L"COMPUTERNAME", L"WINSIM-PC"},
      {L"ComSpec", L"C:\\Windows\\system32\\cmd.exe"},
      {L"HOMEDRIVE", L"C:"},
      {L"HOMEPATH", L"\\Users\\Administrator"},
      {L"LOCALAPPDATA", L"C:\\Users\\Administrator\\AppData\\Local"},
      {L"NUMBER_OF_PROCESSORS", L"1"},
      {L"OS", L"Windows_NT"},
      {L"Path", L"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
      {L"PATHEXT", L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
      {L"PROCESSOR_ARCHITECTURE", L"x86"},
      {L"ProgramData", L"C:\\ProgramData"},
      {L"ProgramFiles", L"C:\\Program Files"},
      {L"PUBLIC", L"C:\\Users\\Public"},
      {L"SystemDrive", L"C:"},
      {L"SystemRoot", L"C:\\Windows"},
      {L"TEMP", L"C:\\Users\\Administrator\\AppData\\Local\\Temp"},
      {L"TMP", L"C:\\Users\\Administrator\\AppData\\Local\\Temp"},
      {L"USERDOMAIN", L"WINSIM-PC"},
      {L"USERNAME", L"Administrator"},
      {L"USERPROFILE", L"C:\\Users\\Administrator"},
      {L"windir", L"C:\\Windows"},
  };
  for (const auto& entry : defaults) Set(entry.name, entry.value);
}

void Environment::Set(const std::wstring& name, const std::wstring& value) {
  auto it = variables_.find(name);
  // A known name keeps its first spelling: setting PATH after construction changes the value, and
  // Names still lists Path.
  if (it != variables_.end()) it->second.value = value;
  else variables_[name] = Entry{name, value};
}

// Erasing a name that is not there does nothing, so a caller that must tell the cases apart asks
// Has first.
void Environment::Remove(const std::wstring& name) { variables_.erase(name); }

bool Environment::Get(const std::wstring& name, std::wstring& value) const {
  auto it = variables_.find(name);
  // value is left untouched here, so callers must test the result and not the string.
  if (it == variables_.end()) return false;
  value = it->second.value;
  return true;
}

bool Environment::Has(const std::wstring& name) const { return variables_.count(name) != 0; }

std::vector<std::wstring> Environment::Names() const {
  std::vector<std::wstring> out;
  for (const auto& entry : variables_) out.push_back(entry.second.name);
  return out;
}

}  // namespace winsim
