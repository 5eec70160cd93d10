#include "services/key_journal.h"

#include "platform/text.h"

const wchar_t kKeyJournalPath[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KarvelonRemover\\Journal";

namespace {

const wchar_t kToolKey[] = L"SOFTWARE\\KarvelonRemover";
const wchar_t kToolKeyName[] = L"KarvelonRemover";
const wchar_t kJournalKey[] = L"Journal";
const wchar_t kJournalBelowRoot[] = L"SOFTWARE\\KarvelonRemover\\Journal";

// S-1-5-32-544 and S-1-5-18.
const BYTE kAdministratorsSid[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const BYTE kSystemSid[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

const REGSAM kJournalAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | READ_CONTROL | KEY_WOW64_64KEY;

struct RootName {
  HKEY root;
  const wchar_t* name;
};
const RootName kRootNames[] = {
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
    {HKEY_USERS, L"HKEY_USERS"},
};

PSID Sid(const BYTE* bytes) { return const_cast<BYTE*>(bytes); }

bool IsTrustedSid(PSID sid) { return EqualSid(sid, Sid(kAdministratorsSid)) || EqualSid(sid, Sid(kSystemSid)); }

// Owner Administrators; a protected DACL of full access for Administrators and SYSTEM.
struct JournalDescriptor {
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) BYTE acl[64];
  bool Build() {
    PACL dacl = reinterpret_cast<PACL>(acl);
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           InitializeAcl(dacl, sizeof acl, ACL_REVISION) &&
           AddAccessAllowedAce(dacl, ACL_REVISION, KEY_ALL_ACCESS, Sid(kAdministratorsSid)) &&
           AddAccessAllowedAce(dacl, ACL_REVISION, KEY_ALL_ACCESS, Sid(kSystemSid)) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           SetSecurityDescriptorOwner(&descriptor, Sid(kAdministratorsSid), FALSE);
  }
};

// Creates (or opens) one key below `parent` with the journal's descriptor. A
// system that does not apply a new key's descriptor gets it set at once.
LONG CreateProtectedKey(HKEY parent, const wchar_t* name, REGSAM access, platform::UniqueKey& key) {
  JournalDescriptor protection;
  if (!protection.Build()) return static_cast<LONG>(GetLastError());
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &protection.descriptor, FALSE};
  DWORD disposition = 0;
  LONG created = RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 access | WRITE_DAC | WRITE_OWNER | KEY_WOW64_64KEY, &attributes, key.Receive(),
                                 &disposition);
  if (created != ERROR_SUCCESS || disposition != REG_CREATED_NEW_KEY) return created;
  return RegSetKeySecurity(key.Get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                           &protection.descriptor);
}

// Whether only Administrators and SYSTEM own the key and are let in by its
// DACL (denies and ACEs for subkeys alone do not widen it).
bool IsTrustedJournal(HKEY journal) {
  alignas(void*) BYTE buffer[1024];
  DWORD size = sizeof buffer;
  if (RegGetKeySecurity(journal, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buffer, &size) !=
      ERROR_SUCCESS)
    return false;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(buffer, &owner, &defaulted) || !owner || !IsTrustedSid(owner)) return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(buffer, &present, &dacl, &defaulted) || !present || !dacl) return false;
  ACL_SIZE_INFORMATION sizes = {};
  if (!GetAclInformation(dacl, &sizes, sizeof sizes, AclSizeInformation)) return false;
  for (DWORD index = 0; index < sizes.AceCount; ++index) {
    LPVOID ace = nullptr;
    if (!GetAce(dacl, index, &ace)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (!IsTrustedSid(const_cast<DWORD*>(&allowed->SidStart))) return false;
  }
  return true;
}

}  // namespace

JournalOpening OpenKeyJournal(bool create, platform::UniqueKey& journal, LONG& error) {
  journal.Reset();
  error = ERROR_SUCCESS;
  if (create) {
    platform::UniqueKey toolKey;
    error = CreateProtectedKey(HKEY_LOCAL_MACHINE, kToolKey, KEY_CREATE_SUB_KEY, toolKey);
    if (error == ERROR_SUCCESS) error = CreateProtectedKey(toolKey.Get(), kJournalKey, kJournalAccess, journal);
  } else {
    error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kJournalBelowRoot, 0, kJournalAccess, journal.Receive());
    if (error == ERROR_FILE_NOT_FOUND) return JournalOpening::kAbsent;
  }
  if (error != ERROR_SUCCESS) {
    journal.Reset();
    return JournalOpening::kFailed;
  }
  if (!IsTrustedJournal(journal.Get())) {
    journal.Reset();
    return JournalOpening::kUntrusted;
  }
  return JournalOpening::kOpen;
}

std::wstring JournalEntryName(HKEY root, const wchar_t* subKey) {
  for (const RootName& entry : kRootNames)
    if (entry.root == root) return std::wstring(entry.name) + L"\\" + subKey;
  return std::wstring();
}

bool SplitJournalEntryName(const std::wstring& name, HKEY& root, std::wstring& subKey) {
  for (const RootName& entry : kRootNames) {
    std::wstring prefix = std::wstring(entry.name) + L"\\";
    if (name.size() > prefix.size() && platform::AsciiEqualNoCase(name.substr(0, prefix.size()).c_str(), prefix.c_str())) {
      root = entry.root;
      subKey = name.substr(prefix.size());
      return true;
    }
  }
  return false;
}

bool JournalKeySecurity(const std::wstring& name, const BYTE* descriptor, DWORD size) {
  platform::UniqueKey journal;
  LONG error = ERROR_SUCCESS;
  if (name.empty() || OpenKeyJournal(true, journal, error) != JournalOpening::kOpen) return false;
  if (RegQueryValueExW(journal.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND)
    return false;
  return RegSetValueExW(journal.Get(), name.c_str(), 0, REG_BINARY, descriptor, size) == ERROR_SUCCESS &&
         RegFlushKey(journal.Get()) == ERROR_SUCCESS;
}

void ForgetJournaledKey(const std::wstring& name) {
  platform::UniqueKey journal;
  LONG error = ERROR_SUCCESS;
  if (OpenKeyJournal(false, journal, error) != JournalOpening::kOpen) return;
  RegDeleteValueW(journal.Get(), name.c_str());
  DWORD entries = 0;
  if (RegQueryInfoKeyW(journal.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &entries, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
      entries)
    return;
  journal.Reset();
  // An empty journal leaves no trace. The deletions go through a handle of
  // the 64-bit view, as RegDeleteKeyW takes no view of its own.
  platform::UniqueKey software;
  platform::UniqueKey toolKey;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, software.Receive()) !=
          ERROR_SUCCESS ||
      RegOpenKeyExW(software.Get(), kToolKeyName, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, toolKey.Receive()) !=
          ERROR_SUCCESS ||
      RegDeleteKeyW(toolKey.Get(), kJournalKey) != ERROR_SUCCESS)
    return;
  DWORD subkeys = 0;
  DWORD values = 0;
  if (RegQueryInfoKeyW(toolKey.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                       nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
      !subkeys && !values) {
    toolKey.Reset();
    RegDeleteKeyW(software.Get(), kToolKeyName);
  }
}

bool ReadJournalEntries(HKEY journal, std::vector<JournalEntry>& entries, LONG& error) {
  entries.clear();
  DWORD count = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  error = RegQueryInfoKeyW(journal, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                           &longestData, nullptr, nullptr);
  if (error != ERROR_SUCCESS) return false;
  std::vector<wchar_t> name(longestName + 1);
  std::vector<BYTE> data(longestData ? longestData : 1);
  for (DWORD index = 0; index < count; ++index) {
    DWORD nameUnits = static_cast<DWORD>(name.size());
    DWORD dataBytes = static_cast<DWORD>(data.size());
    DWORD type = 0;
    error = RegEnumValueW(journal, index, name.data(), &nameUnits, nullptr, &type, data.data(), &dataBytes);
    if (error != ERROR_SUCCESS) return false;
    entries.push_back({std::wstring(name.data(), nameUnits), type, std::vector<BYTE>(data.begin(), data.begin() + dataBytes)});
  }
  return true;
}
