// The registry functions over winsim::Registry, access-checked against the
// process token at every open.
#include <algorithm>
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/core/text.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

using winsim::Machine;
using winsim::Registry;
namespace sec = winsim::security;

namespace {


struct OpenKey {
  std::shared_ptr<Registry::Key> key;
  uint32_t access = 0;
};

// The key a handle names; false for a value that is no key handle.
bool Resolve(HKEY handle, OpenKey& out) {
  const HKEY roots[4] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  for (int k = 0; k < 4; ++k)
    if (handle == roots[k]) {
      out.key = Machine::Current().registry.Root(k);
      out.access = KEY_ALL_ACCESS;  // predefined keys are open with every right
      return true;
    }
  auto opened = Machine::Current().handles.Get<winsim::KeyHandle>(winsim::HandleValue(handle));
  if (!opened) return false;
  out.key = opened->key;
  out.access = opened->access;
  return true;
}

// ERROR_SUCCESS when `handle` names a live key opened with every right in `needed`.
LONG Usable(HKEY handle, uint32_t needed, OpenKey& out) {
  if (!Resolve(handle, out)) return ERROR_INVALID_HANDLE;
  if (out.key->deleted) return ERROR_KEY_DELETED;
  if ((out.access & needed) != needed) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

DWORD NameLength(const std::wstring& name) { return static_cast<DWORD>(name.size()); }

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options != 0) winsim::Unmodeled("RegOpenKeyExW options");
  OpenKey parent;
  if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
  Machine& machine = Machine::Current();
  std::wstring relative = subKey ? subKey : L"";
  if (machine.registry.onOpen) machine.registry.onOpen(relative.empty() ? parent.key->path : parent.key->path + L"\\" + relative);
  if (parent.key->deleted) return ERROR_KEY_DELETED;
  uint32_t error = 0;
  auto target = machine.registry.Open(parent.key, relative, error);
  if (!target) return static_cast<LONG>(error);
  if (target->openError) return static_cast<LONG>(target->openError);
  uint32_t wanted = sec::MapKeyGeneric(desired & ~static_cast<uint32_t>(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
  if (!sec::AccessGranted(target->security, machine.token, wanted)) return ERROR_ACCESS_DENIED;
  auto handle = std::make_shared<winsim::KeyHandle>();
  handle->key = target;
  handle->access = wanted;
  *result = winsim::ToHandle<HKEY>(machine.handles.Insert(handle));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  const HKEY roots[4] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  for (HKEY root : roots)
    if (key == root) return ERROR_SUCCESS;
  Machine& machine = Machine::Current();
  if (!machine.handles.Get<winsim::KeyHandle>(winsim::HandleValue(key))) return ERROR_INVALID_HANDLE;
  machine.handles.Close(winsim::HandleValue(key));
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorLength, FILETIME* lastWriteTime) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  if (className && !classLength) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG error = Usable(key, KEY_QUERY_VALUE, open)) return error;
  const Registry::Key& k = *open.key;
  // Keys here have no class name.
  if (className && *classLength) className[0] = 0;
  if (classLength) *classLength = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
  if (maxSubKeyLength) {
    DWORD longest = 0;
    for (const auto& sub : k.subkeys) longest = std::max(longest, NameLength(sub->name));
    *maxSubKeyLength = longest;
  }
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(k.values.size());
  if (maxValueNameLength) {
    DWORD longest = 0;
    for (const auto& value : k.values) longest = std::max(longest, NameLength(value.name));
    *maxValueNameLength = longest;
  }
  if (maxValueLength) {
    DWORD longest = 0;
    for (const auto& value : k.values) longest = std::max(longest, static_cast<DWORD>(value.data.size()));
    *maxValueLength = longest;
  }
  if (securityDescriptorLength)
    *securityDescriptorLength = static_cast<DWORD>(
        sec::SelfRelative(k.security, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                          DACL_SECURITY_INFORMATION)
            .size());
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameLength) {
  OpenKey open;
  if (LONG error = Usable(key, KEY_ENUMERATE_SUB_KEYS, open)) return error;
  if (index >= open.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::wstring& subName = open.key->subkeys[index]->name;
  if (!name) return ERROR_INVALID_PARAMETER;
  if (subName.size() + 1 > nameLength) return ERROR_MORE_DATA;
  for (size_t k = 0; k < subName.size(); ++k) name[k] = subName[k];
  name[subName.size()] = 0;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataLength) {
  if (reserved || (data && !dataLength)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG error = Usable(key, KEY_QUERY_VALUE, open)) return error;
  const Registry::Value* value = open.key->FindValue(valueName ? valueName : L"");
  if (!value) return ERROR_FILE_NOT_FOUND;
  DWORD size = static_cast<DWORD>(value->data.size());
  if (type) *type = value->type;
  if (!dataLength) return ERROR_SUCCESS;
  if (!data) {
    *dataLength = size;
    return ERROR_SUCCESS;
  }
  if (*dataLength < size) {
    *dataLength = size;
    return ERROR_MORE_DATA;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value->data.data());
  if (IsStringType(value->type)) {
    WCHAR* units = reinterpret_cast<WCHAR*>(data);
    for (DWORD k = 0; k + 1 < size; k += 2) units[k / 2] = static_cast<WCHAR>(bytes[k] | (bytes[k + 1] << 8));
  } else {
    std::memcpy(data, bytes, size);
  }
  *dataLength = size;
  return ERROR_SUCCESS;
}

LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION securityInformation, PSECURITY_DESCRIPTOR descriptor,
                       LPDWORD descriptorLength) {
  if (!descriptorLength) return ERROR_INVALID_PARAMETER;
  if (securityInformation & SACL_SECURITY_INFORMATION) winsim::Unmodeled("reading a SACL");
  OpenKey open;
  if (LONG error = Usable(key, READ_CONTROL, open)) return error;
  std::string bytes = sec::SelfRelative(open.key->security, securityInformation);
  if (!descriptor || *descriptorLength < bytes.size()) {
    *descriptorLength = static_cast<DWORD>(bytes.size());
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(descriptor, bytes.data(), bytes.size());
  *descriptorLength = static_cast<DWORD>(bytes.size());
  return ERROR_SUCCESS;
}

LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION securityInformation, PSECURITY_DESCRIPTOR descriptor) {
  if (securityInformation & SACL_SECURITY_INFORMATION) winsim::Unmodeled("writing a SACL");
  winsim::SecurityParts given;
  if (!sec::ReadDescriptor(descriptor, given)) return ERROR_INVALID_PARAMETER;
  uint32_t needed = 0;
  if (securityInformation & DACL_SECURITY_INFORMATION) needed |= WRITE_DAC;
  if (securityInformation & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) needed |= WRITE_OWNER;
  OpenKey open;
  if (LONG error = Usable(key, needed, open)) return error;
  winsim::SecurityParts& stored = open.key->security;
  if (securityInformation & OWNER_SECURITY_INFORMATION) {
    if (given.owner.empty()) return ERROR_INVALID_OWNER;
    if (!sec::OwnerAllowed(given.owner, Machine::Current().token)) return ERROR_INVALID_OWNER;
  }
  if (securityInformation & OWNER_SECURITY_INFORMATION) stored.owner = given.owner;
  if (securityInformation & GROUP_SECURITY_INFORMATION) stored.group = given.group;
  if (securityInformation & DACL_SECURITY_INFORMATION) {
    stored.daclPresent = given.daclPresent;
    stored.dacl = given.dacl;
    stored.daclFlags = given.daclFlags;
  }
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (reserved || !result || !subKey) return ERROR_INVALID_PARAMETER;
  if (className && *className) winsim::Unmodeled("RegCreateKeyExW with a class name");
  if (options != REG_OPTION_NON_VOLATILE) winsim::Unmodeled("RegCreateKeyExW options");
  if (security) winsim::Unmodeled("RegCreateKeyExW with security attributes");
  LONG opened = RegOpenKeyExW(key, subKey, 0, desired, result);
  if (opened != ERROR_FILE_NOT_FOUND) {
    if (opened == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return opened;
  }
  OpenKey parent;
  if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
  // The deepest key that exists is the one a new subkey is created in.
  std::shared_ptr<Registry::Key> deepest = parent.key;
  std::wstring relative = subKey;
  for (size_t start = 0; start < relative.size();) {
    size_t end = relative.find(L'\\', start);
    if (end == std::wstring::npos) end = relative.size();
    auto next = Registry::Walk(deepest, relative.substr(start, end - start));
    if (!next) break;
    if (!next->linkTarget.empty()) winsim::Unmodeled("RegCreateKeyExW through a registry link");
    deepest = next;
    start = end + 1;
  }
  Machine& machine = Machine::Current();
  bool granted = deepest == parent.key ? (parent.access & KEY_CREATE_SUB_KEY) != 0
                                       : sec::AccessGranted(deepest->security, machine.token, KEY_CREATE_SUB_KEY);
  if (!granted) return ERROR_ACCESS_DENIED;
  // New keys get the control API's default security, where Windows would
  // give them the parent's inheritable entries.
  machine.registry.CreateKey(parent.key->path + L"\\" + relative);
  LONG created = RegOpenKeyExW(key, subKey, 0, desired, result);
  if (created == ERROR_SUCCESS && disposition) *disposition = REG_CREATED_NEW_KEY;
  return created;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataLength) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG error = Usable(key, KEY_SET_VALUE, open)) return error;
  Registry::Value value;
  value.name = valueName ? valueName : L"";
  value.type = type;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Windows' byte count: two bytes for each unit of the caller's buffer.
    if (dataLength % 2) winsim::Unmodeled("RegSetValueExW with an odd string length");
    const WCHAR* units = reinterpret_cast<const WCHAR*>(data);
    for (DWORD k = 0; k < dataLength / 2; ++k) {
      value.data += static_cast<char>(units[k] & 0xFF);
      value.data += static_cast<char>((units[k] >> 8) & 0xFF);
    }
  } else if (type == REG_DWORD) {
    if (dataLength != 4) return ERROR_INVALID_PARAMETER;
    value.data.assign(reinterpret_cast<const char*>(data), 4);
  } else {
    winsim::Unmodeled("RegSetValueExW of a type other than REG_SZ, REG_EXPAND_SZ and REG_DWORD");
  }
  for (Registry::Value& stored : open.key->values)
    if (winsim::EqualNoCase(stored.name, value.name)) {
      stored.type = value.type;
      stored.data = value.data;
      return ERROR_SUCCESS;
    }
  open.key->values.push_back(value);
  return ERROR_SUCCESS;
}
