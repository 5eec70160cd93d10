// Registry keys, typed values and per-key security descriptors, with the
// control API that tests use.
//
// On a WOW64 machine (SystemOf(machine).wow64) the 32-bit tool's opens and
// creations of HKLM\\SOFTWARE\\... given as a path below HKEY_LOCAL_MACHINE
// reach HKLM\\SOFTWARE\\Wow6432Node\\... unless they ask for KEY_WOW64_64KEY;
// the 64-bit tool reaches the 32-bit view with KEY_WOW64_32KEY. The control
// API is never redirected.
//
// Paths begin with a root: "HKLM\\", "HKEY_LOCAL_MACHINE\\" or "MACHINE\\"
// (likewise HKCR / CLASSES_ROOT, HKCU / CURRENT_USER, HKU / USERS). Names
// compare without regard to ASCII case and keep the case they were created
// with. Subkeys enumerate as Windows lists them: sorted by their upper-cased
// names, whatever the order of creation.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winsim/core/handle_table.h"
#include "winsim/security/security.h"

namespace winsim {

class Registry {
 public:
  struct Value {
    std::wstring name;
    uint32_t type = 0;
    std::string data;  // as Windows stores it: strings are UTF-16LE with terminator
  };
  struct Key {
    std::wstring name;
    std::wstring path;  // root name and path, as created ("HKLM\\SYSTEM\\...")
    std::vector<std::shared_ptr<Key>> subkeys;  // in enumeration order
    std::vector<Value> values;
    // The values as the last RegFlushKey of this key left them on disk.
    std::vector<Value> flushedValues;
    SecurityParts security;
    bool deleted = false;
    uint32_t openError = 0;  // every open of the key fails with it when set
    std::wstring linkTarget;  // a registry link's target path (root included); empty for a plain key
    const Value* FindValue(const std::wstring& valueName) const;
    std::shared_ptr<Key> FindSubkey(const std::wstring& subkeyName) const;
  };

  // Owner and DACL of every key the control API creates unless told otherwise.
  static constexpr const wchar_t* kDefaultSecurity = L"O:BAG:SYD:(A;;KA;;;BA)(A;;KA;;;SY)(A;;KR;;;BU)";

  Registry();
  ~Registry();

  // Creates the key and any missing parents (parents get the default security).
  void CreateKey(const std::wstring& path, const std::wstring& sddl = kDefaultSecurity);
  void DeleteKey(const std::wstring& path);  // with its subkeys
  bool KeyExists(const std::wstring& path) const;
  void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text,
                 uint32_t type = 1 /* REG_SZ */);
  void SetMultiString(const std::wstring& path, const std::wstring& name, const std::vector<std::wstring>& texts);
  void SetDword(const std::wstring& path, const std::wstring& name, uint32_t value);
  void SetValue(const std::wstring& path, const std::wstring& name, uint32_t type, const std::string& bytes);

  // A registry link, as RegCreateKeyExW with REG_OPTION_CREATE_LINK and a
  // REG_LINK value "SymbolicLinkValue" make it: opens through it land on
  // `target` ("HKLM\\..."); a link to itself fails them with
  // ERROR_INVALID_PARAMETER (87), one to a missing key with 2.
  void CreateLink(const std::wstring& path, const std::wstring& target, const std::wstring& sddl = kDefaultSecurity);

  // Makes every open of the key fail with `error` (0 undoes it), as a damaged
  // hive does (ERROR_BADDB 1009, ERROR_BADKEY 1010).
  void SetOpenError(const std::wstring& path, uint32_t error);

  void SetSecurity(const std::wstring& path, const std::wstring& sddl);
  std::wstring Security(const std::wstring& path) const;
  // Owner, group and DACL as one self-relative descriptor.
  std::string SecurityBytes(const std::wstring& path) const;
  // SecurityBytes of every key, by path, for before-and-after comparisons.
  std::map<std::wstring, std::string> SecuritySnapshot() const;

  // Open key handles (predefined roots are not handles).
  size_t OpenKeyCount() const;

  // Called with the key's path on every RegOpenKeyExW, before it is looked
  // up: a test's stand-in for another program changing the registry.
  std::function<void(const std::wstring& path)> onOpen;

  // Implementation, for the registry functions.
  // Root 0..3: CLASSES_ROOT, CURRENT_USER, MACHINE, USERS.
  std::shared_ptr<Key> Root(int index) const { return roots_[index]; }
  // Key below `from` by a backslash-separated relative path; null when missing.
  static std::shared_ptr<Key> Walk(std::shared_ptr<Key> from, const std::wstring& relative);
  // The same walk as an open makes it, following registry links; null with
  // `error` (2, or 87 for a link that leads back to itself) when it ends nowhere.
  std::shared_ptr<Key> Open(std::shared_ptr<Key> from, const std::wstring& relative, uint32_t& error) const;
  std::shared_ptr<Key> Find(const std::wstring& path) const;
  // Parses a leading root name; returns the root index and the rest, -1 when unknown.
  static int SplitRoot(const std::wstring& path, std::wstring& rest);

 private:
  std::shared_ptr<Key> Need(const std::wstring& path) const;
  std::shared_ptr<Key> roots_[4];
};

// What a key handle from RegOpenKeyExW names.
struct KeyHandle : KernelObject {
  std::shared_ptr<Registry::Key> key;
  uint32_t access = 0;
  const char* Kind() const override { return "key"; }
};

}  // namespace winsim
