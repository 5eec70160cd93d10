// The registry tree and its control API.
#include <algorithm>
#include "winsim/core/text.h"

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// Keeps the registry as a tree of shared keys, each of which also stores its full path. The
// control calls name keys by path and resolve them through SplitRoot and Walk, which do not follow
// links; Open serves the handle functions, starts from a given key and does follow them. Find
// returns null for a missing key, while Need reports it through Unmodeled. CreateKey keeps subkeys
// sorted, and DeleteKey marks the whole removed subtree so that handles still holding its keys can
// tell.
bool SameName(const std::wstring& a, const std::wstring& b) { return EqualNoCase(a, b); }
bool NameLess(const std::wstring& a, const std::wstring& b) { return LessUpperCase(a, b); }

std::vector<std::wstring> SplitPath(const std::wstring& relative) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t k = 0; k <= relative.size(); ++k)
    if (k == relative.size() || relative[k] == L'\\') {
      if (k > start) parts.push_back(relative.substr(start, k - start));
      start = k + 1;
    }
  return parts;
}

std::string Utf16Bytes(const std::wstring& text, bool terminate) { return Utf16Le(text, terminate); }

// The first name in a row becomes the root's name and path, the others are accepted on lookup
// only. MACHINE\SYSTEM is therefore found under the key whose path is HKLM\SYSTEM.
const wchar_t* const kRootNames[4][3] = {
    {L"HKCR", L"HKEY_CLASSES_ROOT", L"CLASSES_ROOT"},
    {L"HKCU", L"HKEY_CURRENT_USER", L"CURRENT_USER"},
    {L"HKLM", L"HKEY_LOCAL_MACHINE", L"MACHINE"},
    {L"HKU", L"HKEY_USERS", L"USERS"},
};

// Records the keys below `key` but not `key` itself. Links are recorded like other keys and not
// followed, so a circle of links cannot make this recurse forever.
void Collect(const std::shared_ptr<Registry::Key>& key, std::map<std::wstring, std::string>& out) {
  for (const auto& sub : key->subkeys) {
    out[sub->path] = security::SelfRelative(sub->security, OWNER_SECURITY_INFORMATION |
                                                                GROUP_SECURITY_INFORMATION |
                                                                DACL_SECURITY_INFORMATION);
    Collect(sub, out);
  }
}

// Open handles share ownership of their keys and may point anywhere in the subtree, so every key
// below is marked too; Usable then answers ERROR_KEY_DELETED.
void MarkDeleted(const std::shared_ptr<Registry::Key>& key) {
  key->deleted = true;
  for (const auto& sub : key->subkeys) MarkDeleted(sub);
}

}  // namespace

// The pointer leads into the `values` vector, so it may dangle once SetValue adds another value.
const Registry::Value* Registry::Key::FindValue(const std::wstring& valueName) const {
  for (const auto& value : values)
    if (SameName(value.name, valueName)) return &value;
  return nullptr;
}

std::shared_ptr<Registry::Key> Registry::Key::FindSubkey(const std::wstring& subkeyName) const {
  for (const auto& sub : subkeys)
    if (SameName(sub->name, subkeyName)) return sub;
  return nullptr;
}

Registry::Registry() {
  for (int k = 0; k < 4; ++k) {
    roots_[k] = std::make_shared<Key>();
    roots_[k]->name = kRootNames[k][0];
    roots_[k]->path = kRootNames[k][0];
    roots_[k]->security = security::FromSddl(kDefaultSecurity);
  }
  CreateKey(L"HKLM\\SYSTEM\\CurrentControlSet\\Services");
  CreateKey(L"HKLM\\SOFTWARE");
}

Registry::~Registry() = default;

int Registry::SplitRoot(const std::wstring& path, std::wstring& rest) {
  size_t slash = path.find(L'\\');
  // Without a backslash `slash` is npos and the whole path is taken as the root name, leaving
  // `rest` empty.
  std::wstring first = path.substr(0, slash);
  for (int k = 0; k < 4; ++k)
    for (const wchar_t* name : kRootNames[k])
      if (SameName(first, std::wstring(name))) {
        rest = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
        return k;
      }
  return -1;
}

std::shared_ptr<Registry::Key> Registry::Walk(std::shared_ptr<Key> from, const std::wstring& relative) {
  for (const auto& part : SplitPath(relative)) {
    // A part missing midway leaves `from` null, which ends the walk here; an empty path returns
    // the starting key.
    if (!from) return nullptr;
    from = from->FindSubkey(part);
  }
  return from;
}

std::shared_ptr<Registry::Key> Registry::Find(const std::wstring& path) const {
  std::wstring rest;
  int root = SplitRoot(path, rest);
  if (root < 0) return nullptr;
  return Walk(roots_[root], rest);
}

std::shared_ptr<Registry::Key> Registry::Need(const std::wstring& path) const {
  auto key = Find(path);
  if (!key) Unmodeled("registry control call on a missing key " + std::string(path.begin(), path.end()));
  return key;
}

// Creates missing keys along the way with the default security; `sddl` goes to the last key only.
// A key that already exists keeps its values and subkeys but has its security replaced.
void Registry::CreateKey(const std::wstring& path, const std::wstring& sddl) {
  std::wstring rest;
  int root = SplitRoot(path, rest);
  if (root < 0) Unmodeled("a registry path without a root");
  auto parts = SplitPath(rest);
  auto key = roots_[root];
  for (size_t k = 0; k < parts.size(); ++k) {
    auto sub = key->FindSubkey(parts[k]);
    if (!sub) {
      sub = std::make_shared<Key>();
      sub->name = parts[k];
      sub->path = key->path + L"\\" + parts[k];
      sub->security = security::FromSddl(kDefaultSecurity);
      // Inserting at the sorted place keeps the order that RegEnumKeyW hands out by index.
      auto at = std::upper_bound(key->subkeys.begin(), key->subkeys.end(), sub,
                                 [](const std::shared_ptr<Key>& a, const std::shared_ptr<Key>& b) {
                                   return NameLess(a->name, b->name);
                                 });
      key->subkeys.insert(at, sub);
    }
    key = sub;
  }
  key->security = security::FromSddl(sddl);
}

void Registry::DeleteKey(const std::wstring& path) {
  auto key = Need(path);
  size_t slash = key->path.rfind(L'\\');
  if (slash == std::wstring::npos) Unmodeled("deleting a root key");
  auto parent = Need(key->path.substr(0, slash));
  MarkDeleted(key);
  parent->subkeys.erase(std::find(parent->subkeys.begin(), parent->subkeys.end(), key));
}

bool Registry::KeyExists(const std::wstring& path) const { return Find(path) != nullptr; }

void Registry::CreateLink(const std::wstring& path, const std::wstring& target, const std::wstring& sddl) {
  std::wstring rest;
  // Checked before CreateKey, so a bad target leaves no key behind. The target itself need not
  // exist.
  if (SplitRoot(target, rest) < 0) Unmodeled("a registry link whose target has no root");
  CreateKey(path, sddl);
  Need(path)->linkTarget = target;
}

std::shared_ptr<Registry::Key> Registry::Open(std::shared_ptr<Key> from, const std::wstring& relative,
                                              uint32_t& error) const {
  error = 0;
  // Links followed on the way; a chain this long goes round in a circle.
  int links = 0;
  for (const auto& part : SplitPath(relative)) {
    from = from->FindSubkey(part);
    // Links to links are followed until a real key is reached, also for the last part of the path.
    // The starting key's own link is not looked at.
    while (from && !from->linkTarget.empty()) {
      // The count covers the whole path, not one part: sixteen links pass and the seventeenth
      // fails.
      if (EqualNoCase(from->linkTarget, from->path) || ++links > 16) {
        error = 87;  // ERROR_INVALID_PARAMETER
        return nullptr;
      }
      // Find takes the target path literally, without following links inside it. A target that
      // does not exist gives null and ends as ERROR_FILE_NOT_FOUND below.
      from = Find(from->linkTarget);
    }
    if (!from) {
      error = 2;  // ERROR_FILE_NOT_FOUND
      return nullptr;
    }
  }
  return from;
}

void Registry::SetValue(const std::wstring& path, const std::wstring& name, uint32_t type, const std::string& bytes) {
  auto key = Need(path);
  // An existing value keeps its place and the spelling of its name.
  for (auto& value : key->values)
    if (SameName(value.name, name)) {
      value.type = type;
      value.data = bytes;
      return;
    }
  key->values.push_back(Value{name, type, bytes});
}

void Registry::SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text,
                         uint32_t type) {
  SetValue(path, name, type, Utf16Bytes(text, true));
}

void Registry::SetMultiString(const std::wstring& path, const std::wstring& name,
                              const std::vector<std::wstring>& texts) {
  std::string bytes;
  for (const auto& text : texts) bytes += Utf16Bytes(text, true);
  // The list ends with an extra terminator: "a" and "b" take 4 bytes each, 10 in all, and an empty
  // list is just two zero bytes.
  bytes.append(2, '\0');
  SetValue(path, name, REG_MULTI_SZ, bytes);
}

void Registry::SetDword(const std::wstring& path, const std::wstring& name, uint32_t value) {
  std::string bytes;
  // Low byte first: 0x20019 is stored as 19 00 02 00.
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  SetValue(path, name, REG_DWORD, bytes);
}

void Registry::SetOpenError(const std::wstring& path, uint32_t error) { Need(path)->openError = error; }

void Registry::SetSecurity(const std::wstring& path, const std::wstring& sddl) {
  Need(path)->security = security::FromSddl(sddl);
}

std::wstring Registry::Security(const std::wstring& path) const { return security::ToSddl(Need(path)->security); }

std::string Registry::SecurityBytes(const std::wstring& path) const {
  return security::SelfRelative(Need(path)->security,
                                OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
}

std::map<std::wstring, std::string> Registry::SecuritySnapshot() const {
  std::map<std::wstring, std::string> out;
  // The roots' own security is not part of the snapshot, as Collect starts with their subkeys.
  for (const auto& root : roots_) Collect(root, out);
  return out;
}

// Counts handles rather than keys: one key opened twice counts as two.
size_t Registry::OpenKeyCount() const { return Machine::Current().handles.All<KeyHandle>().size(); }

}  // namespace winsim
