// The registry's writing calls of the simulated Windows (creating and deleting
// keys, writing, listing and flushing values) and the 32-bit view of
// HKLM\SOFTWARE, pinned with a marker in the last error before each call.
#include <gtest/gtest.h>

#include <string>

#include "winsim/core/tool_width.h"
#include "winsim/machine/machine.h"
#include "winsim/security/security.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

// Drives the registry calls that create, change and delete keys and values, and compares their
// results with the state of the simulated registry. Keys are prepared directly in the machine,
// then reached through Win32 handles whose access rights decide what the calls may do. Calls that
// the simulation does not cover are expected to throw instead of returning an error. Each test
// builds its own machine, so no key or value carries over.
const DWORD kMarker = 0xdeadbeef;

// A descriptor for new keys: owner BA, protected full access for BA.
struct Protected {
  // Holds pointers to the ACL and the owner below instead of copies, so this object must outlive
  // every call that uses the descriptor.
  SECURITY_DESCRIPTOR descriptor;
  // One entry needs 32 bytes: 8 for the ACL header, 8 for the entry's header and mask, and 16 for
  // the SID.
  BYTE acl[64];
  // Points into this same object; a copied Protected would still refer to the descriptor of the
  // first one.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  BYTE administrators[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
  // The order matters: the descriptor and the ACL must be initialized before anything is added to
  // them. With protect false the DACL stays open to inheritance, which the create test uses to
  // provoke a refusal.
  explicit Protected(bool protect = true) {
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION);
    AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, KEY_ALL_ACCESS, administrators);
    SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE);
    SetSecurityDescriptorOwner(&descriptor, administrators, FALSE);
    if (protect) SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
};

TEST(RegistryWrites, CreateMakesOneLevelWithItsDescriptorAndOpensAnExistingKey) {
  winsim::Machine machine;
  Protected security;
  HKEY key = nullptr;
  DWORD disposition = 0;
  SetLastError(kMarker);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tool", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, &security.attributes, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The P flag shows that the protected DACL was kept. The group is SY although the passed
  // descriptor sets none.
  EXPECT_EQ(machine.registry.Security(L"HKLM\\SOFTWARE\\Tool"), L"O:BAG:SYD:P(A;;KA;;;BA)");
  RegCloseKey(key);
  // Without security attributes, and on a key that already exists, the call merely opens it and
  // says so in disposition.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tool", 0, nullptr, 0, KEY_QUERY_VALUE, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);

  // Below a key that refuses creating subkeys.
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Shut", L"O:SYG:SYD:(A;;KR;;;BA)");
  // Any value that is not null will do; finding null afterwards proves that the failed call
  // cleared it.
  key = reinterpret_cast<HKEY>(&key);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shut\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                            &security.attributes, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  // What is not modelled fails loudly: two levels at once, a DACL that would inherit.
  EXPECT_THROW(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS,
                               &security.attributes, &key, nullptr),
               winsim::UnmodeledCall);
  Protected inheriting(false);
  EXPECT_THROW(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\C", 0, nullptr, 0, KEY_ALL_ACCESS,
                               &inheriting.attributes, &key, nullptr),
               winsim::UnmodeledCall);
  // Covers the denied and the throwing calls too: none of them may leave a key open.
  EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
}

TEST(RegistryWrites, ValuesAreWrittenListedFlushedAndDeleted) {
  winsim::Machine machine;
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Tool");
  HKEY key = nullptr;
  // Both rights are needed, one for listing and one for writing and deleting.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tool", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const BYTE bytes[3] = {1, 2, 3};
  SetLastError(kMarker);
  EXPECT_EQ(RegSetValueExW(key, L"First", 0, REG_BINARY, bytes, 3), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, L"Second", 0, REG_BINARY, bytes, 2), ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), kMarker);
  // Fetched once and used throughout: the checks below see later flushes and deletions through it.
  auto stored = machine.registry.Find(L"HKLM\\SOFTWARE\\Tool");
  // Written values are not flushed ones. They appear in flushedValues only after RegFlushKey.
  EXPECT_TRUE(stored->flushedValues.empty());
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  ASSERT_EQ(stored->flushedValues.size(), 2u);
  EXPECT_EQ(stored->flushedValues[1].data, std::string("\x01\x02", 2));

  // Listed in the order written; a short name buffer gives ERROR_MORE_DATA.
  wchar_t name[8];
  // units and size are capacities going in and lengths coming out, so they must be set again
  // before another call.
  DWORD units = 8, type = 0, size = 8;
  BYTE data[8];
  EXPECT_EQ(RegEnumValueW(key, 0, name, &units, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name, units), L"First");
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 3u);
  // "Second" has 6 letters and needs 7 units with its terminator, so 6 falls short by one.
  units = 6;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  units = 8;
  // Two values exist, so index 2 is the first one past the end.
  EXPECT_EQ(RegEnumValueW(key, 2, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Value names ignore case: the lower-case name removes First, and the second attempt finds
  // nothing.
  EXPECT_EQ(RegDeleteValueW(key, L"first"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"First"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(stored->values.size(), 1u);
  // Strings, numbers and binary data are modelled; lists of strings are not.
  EXPECT_THROW(RegSetValueExW(key, L"Text", 0, REG_MULTI_SZ, bytes, 2), winsim::UnmodeledCall);
  RegCloseKey(key);

  // Opened again without KEY_SET_VALUE. The key itself has not changed, so the refusals come from
  // what this handle was granted.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tool", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, L"Third", 0, REG_BINARY, bytes, 3), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(key, L"Second"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST(RegistryWrites, DeleteTakesAKeyWithoutSubkeysThatGrantsDelete) {
  winsim::Machine machine;
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Tool\\Journal");
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Kept", L"O:SYG:SYD:(A;;KR;;;BA)");
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &software), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(software, L"Tool"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegDeleteKeyW(software, L"Kept"), ERROR_ACCESS_DENIED);  // no DELETE for administrators
  // The subkey has to go first; after that the same call that was refused above succeeds. The
  // parent handle has only KEY_QUERY_VALUE, so the right to delete is not taken from it.
  EXPECT_EQ(RegDeleteKeyW(software, L"Tool\\Journal"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(software, L"Tool"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(software, L"Tool"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(machine.registry.KeyExists(L"HKLM\\SOFTWARE\\Tool"));
  RegCloseKey(software);
}

TEST(RegistryWrites, TheThirtyTwoBitViewOfSoftwareIsItsWow6432Node) {
  winsim::Machine machine;
  // Set before any key is opened, so the flags below have two views to choose between.
  winsim::SystemOf(machine).wow64 = true;
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Tool");
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Wow6432Node\\Tool");
  machine.registry.SetDword(L"HKLM\\SOFTWARE\\Tool", L"View", 64);
  machine.registry.SetDword(L"HKLM\\SOFTWARE\\Wow6432Node\\Tool", L"View", 32);
  // Returns 0 when the key cannot be opened, which differs from both stored values, 64 and 32.
  auto view = [](REGSAM flags) {
    HKEY key = nullptr;
    DWORD value = 0, size = 4;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tool", 0, KEY_QUERY_VALUE | flags, &key) != ERROR_SUCCESS)
      return 0u;
    RegQueryValueExW(key, L"View", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return static_cast<unsigned>(value);
  };
  EXPECT_EQ(view(KEY_WOW64_64KEY), 64u);
  EXPECT_EQ(view(KEY_WOW64_32KEY), 32u);
  // Without a flag each tool sees its own view.
  EXPECT_EQ(view(0), winsim::kTool64Bit ? 64u : 32u);
  // Keys outside SOFTWARE have one view.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegistryWrites, SecurityChangesAreAnnouncedBeforeTheyHappen) {
  winsim::Machine machine;
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Tool", L"O:BAG:SYD:(A;;KA;;;BA)");
  std::vector<std::wstring> seen;
  // Records the descriptor as it stands at the moment of the announcement. The listener is set
  // after the key was created, so the creation is not recorded.
  machine.onChange = [&](const std::wstring& change) {
    seen.push_back(change + L" " + machine.registry.Security(L"HKLM\\SOFTWARE\\Tool"));
  };
  Protected security;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tool", 0, WRITE_DAC, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &security.descriptor), ERROR_SUCCESS);
  RegCloseKey(key);
  // The recorded descriptor still lacks the P flag that the registry shows afterwards, which
  // proves the order. The list also holds exactly one announcement.
  EXPECT_EQ(seen, std::vector<std::wstring>{L"RegSetKeySecurity HKLM\\SOFTWARE\\Tool O:BAG:SYD:(A;;KA;;;BA)"});
  EXPECT_EQ(machine.registry.Security(L"HKLM\\SOFTWARE\\Tool"), L"O:BAG:SYD:P(A;;KA;;;BA)");
}

}  // namespace
