// Registry keys, typed values and per-key security descriptors, with the
// control API that tests use, and the security helpers that the simulated
// security functions share.
//
// Paths begin with a root: "HKLM\\", "HKEY_LOCAL_MACHINE\\" or "MACHINE\\"
// (likewise HKCR / CLASSES_ROOT, HKCU / CURRENT_USER, HKU / USERS). Names
// compare without regard to ASCII case and keep the case they were created
// with. Subkeys enumerate as Windows lists them: sorted by their upper-cased
// names, whatever the order of creation.
//
// Security text is a subset of the security descriptor definition language:
// "O:<sid>G:<sid>D:<flags>(<ace>)(<ace>)...", where <sid> is "S-1-..." or an
// alias (BA, BU, SY, WD, AU, CO, OW, LS, NS, AN, IU, BG, PU), <flags> may be
// P, AI, AR, "D:NO_ACCESS_CONTROL" is a null DACL and no "D:" part means no
// DACL. An ACE is "(type;flags;rights;;;sid)": types A, D, XA, XD (callback)
// and OA, OD (object, without GUIDs); flags CI, OI, NP, IO, ID; rights
// KA, KR, KW, KX, GA, GR, GW, GX, RC, WD, WO, SD, CC, DC, LC, SW, RP, WP, DT,
// LO, CR or a number ("0x20019").
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winsim/model/kernel_object.h"

namespace winsim {

struct Token;

// One object's security, its parts in Windows' binary form.
struct SecurityParts {
  std::string owner;  // binary SID; empty when there is none
  std::string group;  // binary SID; empty when there is none
  bool daclPresent = false;
  std::string dacl;  // binary ACL; empty with daclPresent is a null DACL
  uint16_t daclFlags = 0;  // SE_DACL_PROTECTED, SE_DACL_AUTO_INHERITED...
  bool operator==(const SecurityParts& other) const;
};

namespace security {

// "S-1-5-32-544" or an alias to binary; throws UnmodeledCall on bad text.
std::string SidFromText(const std::wstring& text);
std::wstring SidToText(const void* sid);
// Length of a well-formed SID within `available` bytes, 0 when malformed.
size_t SidLength(const void* sid, size_t available);
// Length of a well-formed ACL, 0 when malformed.
size_t AclLength(const void* acl);

SecurityParts FromSddl(const std::wstring& text);
std::wstring ToSddl(const SecurityParts& parts);

// Self-relative descriptor holding the parts that `information` names
// (OWNER_/GROUP_/DACL_SECURITY_INFORMATION), laid out as Windows does.
std::string SelfRelative(const SecurityParts& parts, uint32_t information);
// Reads an absolute or self-relative descriptor; false when it is malformed.
bool ReadDescriptor(const void* descriptor, SecurityParts& parts);

// Generic rights mapped for registry keys.
uint32_t MapKeyGeneric(uint32_t mask);
// Whether `token` gets every right in `desired` (generic rights already
// mapped) from `parts`; the owner gets READ_CONTROL and WRITE_DAC unless an
// OWNER RIGHTS ACE says otherwise, the take-ownership privilege WRITE_OWNER.
bool AccessGranted(const SecurityParts& parts, const Token& token, uint32_t desired);
// Whether `owner` may become an object's owner under `token`.
bool OwnerAllowed(const std::string& owner, const Token& token);

}  // namespace security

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
    SecurityParts security;
    bool deleted = false;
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

  // Implementation, for the registry API in winsim/src.
  // Root 0..3: CLASSES_ROOT, CURRENT_USER, MACHINE, USERS.
  std::shared_ptr<Key> Root(int index) const { return roots_[index]; }
  // Key below `from` by a backslash-separated relative path; null when missing.
  static std::shared_ptr<Key> Walk(std::shared_ptr<Key> from, const std::wstring& relative);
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
