// The registry functions over winsim::Registry, access-checked against the
// process token at every open.
#include <algorithm>
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/core/text.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

using winsim::Machine;
using winsim::Registry;
namespace sec = winsim::security;

namespace {


// Serves the Windows registry calls from the machine's in-memory key tree. Resolve turns a handle
// or predefined root into an OpenKey, the key with the rights it was opened with, and Usable adds
// the checks for deleted keys and missing rights. RegOpenKeyExW and RegCreateKeyExW check the
// wanted rights against the key's security and store them in a KeyHandle; calls that go through
// Usable later test those stored rights, not the security again. Ordinary failures are returned as
// error codes, while requests the simulation does not cover go to Unmodeled.
struct OpenKey {
  std::shared_ptr<Registry::Key> key;
  uint32_t access = 0;
};

// The key a handle names; false for a value that is no key handle.
bool Resolve(HKEY handle, OpenKey& out) {
  // The order must match the indexes Registry::Root takes, since the loop passes its counter
  // straight on.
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
  // Every needed bit must be there: needed 3 with access 1 leaves 1 and is refused. A needed value
  // of 0 passes with any access.
  if ((out.access & needed) != needed) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Values of these types are stored as UTF-16LE text, so RegQueryValueExW rebuilds them unit by
// unit instead of copying bytes.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Counts characters without the terminator, the way RegQueryInfoKeyW reports names.
DWORD NameLength(const std::wstring& name) { return static_cast<DWORD>(name.size()); }

// The path below `parent` that a call asking for `desired` reaches: the
// 32-bit view puts HKLM\SOFTWARE's keys below Wow6432Node.
std::wstring ViewedPath(const OpenKey& parent, const std::wstring& relative, REGSAM desired) {
  Machine& machine = Machine::Current();
  // Only a path given directly below the machine root is redirected. Below any other key the path
  // stays as it is, because the view was settled when that key was opened.
  if (parent.key != machine.registry.Root(2)) return relative;
  bool view32 = winsim::kTool64Bit ? (desired & KEY_WOW64_32KEY) != 0
                                   : winsim::SystemOf(machine).wow64 && (desired & KEY_WOW64_64KEY) == 0;
  if (!view32) return relative;
  const std::wstring software = L"SOFTWARE";
  if (relative.size() < software.size() || !winsim::EqualNoCase(relative.substr(0, software.size()), software))
    return relative;
  // Keeps apart names that only begin with the same letters: SOFTWAREX\A is returned unchanged,
  // while SOFTWARE\A becomes SOFTWARE\Wow6432Node\A.
  if (relative.size() > software.size() && relative[software.size()] != L'\\') return relative;
  return software + L"\\Wow6432Node" + relative.substr(software.size());
}


}  // namespace

// Resolves the parent, applies the registry view, follows the path through links and then checks
// the rights asked for. The rights of the parent handle play no part; the target's own security
// decides. The result is set to null early, so a later failure leaves no stale handle with the
// caller.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options != 0) winsim::Unmodeled("RegOpenKeyExW options");
  OpenKey parent;
  if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
  Machine& machine = Machine::Current();
  std::wstring relative = ViewedPath(parent, subKey ? subKey : L"", desired);
  // Runs before the deleted check and the lookup, so a key the hook adds or deletes already counts
  // for this open. The hook sees the path after redirection.
  if (machine.registry.onOpen) machine.registry.onOpen(relative.empty() ? parent.key->path : parent.key->path + L"\\" + relative);
  if (parent.key->deleted) return ERROR_KEY_DELETED;
  uint32_t error = 0;
  auto target = machine.registry.Open(parent.key, relative, error);
  if (!target) return static_cast<LONG>(error);
  if (target->openError) return static_cast<LONG>(target->openError);
  // The two view flags choose a path and are not rights, so they are taken out before the access
  // check and are not recorded in the handle.
  uint32_t wanted = sec::MapKeyGeneric(desired & ~static_cast<uint32_t>(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
  if (!sec::AccessGranted(target->security, machine.token, wanted)) return ERROR_ACCESS_DENIED;
  auto handle = std::make_shared<winsim::KeyHandle>();
  handle->key = target;
  handle->access = wanted;
  *result = winsim::ToHandle<HKEY>(machine.handles.Insert(handle));
  return ERROR_SUCCESS;
}

// Closing a predefined root succeeds and does nothing, as it has no entry in the handle table. For
// other values the typed lookup comes before Close, so that a handle to another kind of object is
// refused instead of closed.
LONG RegCloseKey(HKEY key) {
  const HKEY roots[4] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  for (HKEY root : roots)
    if (key == root) return ERROR_SUCCESS;
  Machine& machine = Machine::Current();
  if (!machine.handles.Get<winsim::KeyHandle>(winsim::HandleValue(key))) return ERROR_INVALID_HANDLE;
  machine.handles.Close(winsim::HandleValue(key));
  return ERROR_SUCCESS;
}

// Each output is optional and filled only when its pointer is given. Name lengths are in
// characters without the terminator, so a longest name of 5 needs a buffer of 6; value lengths are
// in bytes. KEY_QUERY_VALUE is enough even for the subkey figures.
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
  // Measures the descriptor RegGetKeySecurity would build for owner, group and DACL together, so
  // the figure suits a buffer for that call.
  if (securityDescriptorLength)
    *securityDescriptorLength = static_cast<DWORD>(
        sec::SelfRelative(k.security, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                          DACL_SECURITY_INFORMATION)
            .size());
  // Keys carry no write time, so zero is reported.
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

// The index counts into the live list. After subkey 0 is deleted the old subkey 1 sits at 0, so a
// caller that deletes while counting upward skips keys; working from the highest index down avoids
// that.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameLength) {
  OpenKey open;
  if (LONG error = Usable(key, KEY_ENUMERATE_SUB_KEYS, open)) return error;
  if (index >= open.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::wstring& subName = open.key->subkeys[index]->name;
  if (!name) return ERROR_INVALID_PARAMETER;
  // The buffer length includes the terminator: a name of 4 characters needs 5.
  if (subName.size() + 1 > nameLength) return ERROR_MORE_DATA;
  for (size_t k = 0; k < subName.size(); ++k) name[k] = subName[k];
  name[subName.size()] = 0;
  return ERROR_SUCCESS;
}

// Supports asking for the size first. Without a data buffer the size comes back with
// ERROR_SUCCESS; with one that is too short it comes back with ERROR_MORE_DATA and no data is
// copied. The type is filled in all these cases. A null name means the unnamed value.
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
    // Joins two stored bytes, low byte first: 0x41 0x00 gives 0x0041. Shifting keeps the result
    // independent of the host's byte order.
    for (DWORD k = 0; k + 1 < size; k += 2) units[k / 2] = static_cast<WCHAR>(bytes[k] | (bytes[k + 1] << 8));
  } else {
    std::memcpy(data, bytes, size);
  }
  *dataLength = size;
  return ERROR_SUCCESS;
}

// A missing or short buffer gets the needed size with ERROR_INSUFFICIENT_BUFFER, so a call that
// only asks for the size returns an error too, unlike RegQueryValueExW.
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

// Replaces only the parts that securityInformation names and leaves the others stored as they
// were. The descriptor is first read into a separate object, so one that cannot be read changes
// nothing.
LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION securityInformation, PSECURITY_DESCRIPTOR descriptor) {
  if (securityInformation & SACL_SECURITY_INFORMATION) winsim::Unmodeled("writing a SACL");
  winsim::SecurityParts given;
  if (!sec::ReadDescriptor(descriptor, given)) return ERROR_INVALID_PARAMETER;
  // The rights add up: changing DACL and owner in one call needs a handle opened with both
  // WRITE_DAC and WRITE_OWNER.
  uint32_t needed = 0;
  if (securityInformation & DACL_SECURITY_INFORMATION) needed |= WRITE_DAC;
  if (securityInformation & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) needed |= WRITE_OWNER;
  OpenKey open;
  if (LONG error = Usable(key, needed, open)) return error;
  Machine::Current().NoteChange(L"RegSetKeySecurity " + open.key->path);
  winsim::SecurityParts& stored = open.key->security;
  // The owner is judged before any part is stored, so a refused owner leaves the group and DACL
  // unchanged as well.
  if (securityInformation & OWNER_SECURITY_INFORMATION) {
    if (given.owner.empty()) return ERROR_INVALID_OWNER;
    if (!sec::OwnerAllowed(given.owner, Machine::Current().token)) return ERROR_INVALID_OWNER;
  }
  if (securityInformation & OWNER_SECURITY_INFORMATION) stored.owner = given.owner;
  if (securityInformation & GROUP_SECURITY_INFORMATION) stored.group = given.group;
  // These three belong together: in Windows an absent DACL grants everyone full access, while a
  // present but empty one grants none, so the entries alone would not tell the cases apart.
  if (securityInformation & DACL_SECURITY_INFORMATION) {
    stored.daclPresent = given.daclPresent;
    stored.dacl = given.dacl;
    stored.daclFlags = given.daclFlags;
  }
  return ERROR_SUCCESS;
}

// Opens the key if it exists and otherwise creates it, with any missing keys above it; disposition
// tells which happened. An existing key is checked against its own security for the wanted rights,
// while a new one first needs KEY_CREATE_SUB_KEY on the key that will hold it.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (!result || reserved) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (className || options != REG_OPTION_NON_VOLATILE) winsim::Unmodeled("RegCreateKeyExW class or options");
  OpenKey parent;
  if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
  if (parent.key->deleted) return ERROR_KEY_DELETED;
  Machine& machine = Machine::Current();
  std::wstring relative = ViewedPath(parent, subKey ? subKey : L"", desired);
  // Splits off the last name: A\B\C gives above A\B and name C. Without a backslash above is empty
  // and the parent itself is the container.
  size_t slash = relative.rfind(L'\\');
  std::wstring above = slash == std::wstring::npos ? L"" : relative.substr(0, slash);
  std::wstring name = slash == std::wstring::npos ? relative : relative.substr(slash + 1);
  if (name.empty()) winsim::Unmodeled("RegCreateKeyExW without a name");
  std::shared_ptr<Registry::Key> container = above.empty() ? parent.key : Registry::Walk(parent.key, above);
  const bool described = security && security->lpSecurityDescriptor;
  if (!container) {
    // Keys above a new one get the control API's default security, where
    // Windows would give them the parent's inheritable entries.
    if (described) winsim::Unmodeled("RegCreateKeyExW of more than one level with a descriptor");
    // Looks for the deepest key that exists, since the first missing key is added there and its
    // security must allow that. With above A\B and only A present, the walk stops at B and A is
    // checked.
    std::shared_ptr<Registry::Key> deepest = parent.key;
    for (size_t start = 0; start < above.size();) {
      size_t end = above.find(L'\\', start);
      if (end == std::wstring::npos) end = above.size();
      auto next = Registry::Walk(deepest, above.substr(start, end - start));
      if (!next) break;
      deepest = next;
      // Steps over the backslash. After the last part end equals the length, so start passes it
      // and the loop stops.
      start = end + 1;
    }
    if (!sec::AccessGranted(deepest->security, Machine::Current().token, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    Machine::Current().registry.CreateKey(parent.key->path + L"\\" + above);
    // CreateKey returns nothing, so the container has to be fetched from the tree before it can be
    // used below.
    container = Registry::Walk(parent.key, above);
  }
  uint32_t wanted = sec::MapKeyGeneric(desired & ~static_cast<uint32_t>(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
  std::shared_ptr<Registry::Key> target = container->FindSubkey(name);
  DWORD outcome = REG_OPENED_EXISTING_KEY;
  if (target) {
    if (target->openError) return static_cast<LONG>(target->openError);
    if (!sec::AccessGranted(target->security, machine.token, wanted)) return ERROR_ACCESS_DENIED;
  } else {
    if (!sec::AccessGranted(container->security, machine.token, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    std::wstring path = (above.empty() ? parent.key->path : parent.key->path + L"\\" + above) + L"\\" + name;
    if (!described) {
      // The control API's default security, where Windows would give the
      // key the parent's inheritable entries.
      machine.registry.CreateKey(path);
    } else {
      winsim::SecurityParts given;
      if (!sec::ReadDescriptor(security->lpSecurityDescriptor, given)) return ERROR_INVALID_PARAMETER;
      if (!given.daclPresent || !(given.daclFlags & SE_DACL_PROTECTED))
        winsim::Unmodeled("a new key whose DACL would inherit");
      // An owner left out of the descriptor is taken from the token; a given one must pass the
      // same OwnerAllowed test as in RegSetKeySecurity.
      if (given.owner.empty()) given.owner = sec::SidFromText(machine.token.owner);
      else if (!sec::OwnerAllowed(given.owner, machine.token)) return ERROR_INVALID_OWNER;
      if (given.group.empty()) given.group = sec::SidFromText(L"SY");
      machine.registry.CreateKey(path, sec::ToSddl(given));
    }
    target = container->FindSubkey(name);
    outcome = REG_CREATED_NEW_KEY;
    if (!sec::AccessGranted(target->security, machine.token, wanted)) return ERROR_ACCESS_DENIED;
  }
  auto handle = std::make_shared<winsim::KeyHandle>();
  handle->key = target;
  handle->access = wanted;
  *result = winsim::ToHandle<HKEY>(machine.handles.Insert(handle));
  if (disposition) *disposition = outcome;
  return ERROR_SUCCESS;
}

// Stores text as low byte then high byte, the layout RegQueryValueExW reads back, and other types
// as the bytes given. No terminator is added, so dataLength must count it if it is to be stored. A
// value whose name matches apart from case keeps its place and spelling and gets the new type and
// data; otherwise a new one goes at the end.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataLength) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  if (!data && dataLength) return ERROR_NOACCESS;
  OpenKey open;
  if (LONG error = Usable(key, KEY_SET_VALUE, open)) return error;
  std::string bytes;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Windows' byte count: two bytes for each unit of the caller's buffer.
    if (dataLength % 2) winsim::Unmodeled("RegSetValueExW with an odd string length");
    const WCHAR* units = reinterpret_cast<const WCHAR*>(data);
    // The unit 0x20AC is stored as the bytes AC 20.
    for (DWORD k = 0; k < dataLength / 2; ++k) {
      bytes += static_cast<char>(units[k] & 0xFF);
      bytes += static_cast<char>((units[k] >> 8) & 0xFF);
    }
  } else if (type == REG_DWORD) {
    if (dataLength != 4) return ERROR_INVALID_PARAMETER;
    bytes.assign(reinterpret_cast<const char*>(data), 4);
  } else if (type == REG_BINARY || type == REG_QWORD || type == REG_NONE) {
    bytes.assign(reinterpret_cast<const char*>(data), dataLength);
  } else {
    winsim::Unmodeled("RegSetValueExW of a type other than strings, numbers and binary data");
  }
  std::wstring name = valueName ? valueName : L"";
  for (auto& value : open.key->values)
    if (winsim::EqualNoCase(value.name, name)) {
      value.type = type;
      value.data = bytes;
      return ERROR_SUCCESS;
    }
  open.key->values.push_back({name, type, bytes});
  return ERROR_SUCCESS;
}

// Later values move down by one index, which a caller using RegEnumValueW at the same time must
// allow for.
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  OpenKey open;
  if (LONG error = Usable(key, KEY_SET_VALUE, open)) return error;
  std::wstring name = valueName ? valueName : L"";
  auto& values = open.key->values;
  for (auto it = values.begin(); it != values.end(); ++it)
    if (winsim::EqualNoCase(it->name, name)) {
      // Erasing invalidates the iterator, so the loop must be left at once.
      values.erase(it);
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}

// valueNameLength works both ways: on entry the buffer size with room for the terminator, on
// success the length without it. A caller must reset it before each call, because after a name of
// 3 characters it holds 3, too little even for the same name, which needs 4.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataLength) {
  if (!valueName || !valueNameLength || reserved || (data && !dataLength)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG error = Usable(key, KEY_QUERY_VALUE, open)) return error;
  if (index >= open.key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Registry::Value& value = open.key->values[index];
  if (IsStringType(value.type) && data) winsim::Unmodeled("RegEnumValueW data of a string type");
  DWORD size = static_cast<DWORD>(value.data.size());
  // Both buffers are checked before either is written, so ERROR_MORE_DATA leaves them untouched
  // and reports only the data size.
  if (value.name.size() + 1 > *valueNameLength || (data && *dataLength < size)) {
    if (dataLength) *dataLength = size;
    return ERROR_MORE_DATA;
  }
  for (size_t k = 0; k < value.name.size(); ++k) valueName[k] = value.name[k];
  valueName[value.name.size()] = 0;
  *valueNameLength = static_cast<DWORD>(value.name.size());
  if (type) *type = value.type;
  if (data) std::memcpy(data, value.data.data(), size);
  if (dataLength) *dataLength = size;
  return ERROR_SUCCESS;
}

// Copies the current values to flushedValues, so a later change shows as a difference between the
// two until the next flush. Subkeys are not flushed, and no particular right is needed.
LONG RegFlushKey(HKEY key) {
  OpenKey open;
  if (!Resolve(key, open)) return ERROR_INVALID_HANDLE;
  if (open.key->deleted) return ERROR_KEY_DELETED;
  open.key->flushedValues = open.key->values;
  return ERROR_SUCCESS;
}

// Removes one key that has no subkeys. The rights of the parent handle are not looked at; the
// target's own security must grant DELETE.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey || !*subKey) winsim::Unmodeled("RegDeleteKeyW of the key itself");
  OpenKey parent;
  if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
  if (parent.key->deleted) return ERROR_KEY_DELETED;
  Machine& machine = Machine::Current();
  // With no view flag to pass, a 32-bit tool on a WOW64 machine reaches the Wow6432Node key and a
  // 64-bit tool the plain path.
  std::wstring relative = ViewedPath(parent, subKey, 0);
  std::shared_ptr<Registry::Key> target = Registry::Walk(parent.key, relative);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (!sec::AccessGranted(target->security, machine.token, DELETE)) return ERROR_ACCESS_DENIED;
  // Windows refuses a key that still has subkeys.
  if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
  // The list to change belongs to the key directly above: for A\B it is A's, for a plain name the
  // parent's.
  size_t slash = relative.rfind(L'\\');
  std::shared_ptr<Registry::Key> container =
      slash == std::wstring::npos ? parent.key : Registry::Walk(parent.key, relative.substr(0, slash));
  auto& siblings = container->subkeys;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), target), siblings.end());
  // An open handle shares ownership of the key, so the object outlives its removal from the tree.
  // This flag is what makes later calls on such a handle return ERROR_KEY_DELETED.
  target->deleted = true;
  return ERROR_SUCCESS;
}
