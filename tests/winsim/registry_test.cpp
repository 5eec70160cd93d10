// The registry functions of the simulated Windows, pinned the way
// conformance tests pin them: a marker in the last error before each call,
// then the result (registry calls return their error) and the last error.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// With registry calls the error is the return value, so the last error has to come out of them
// unchanged. Finding this value there afterwards shows that a call left it alone.
const DWORD kMarker = 0xdeadbeef;
// The same key in the two spellings the tests need: machine.registry takes the root as a prefix of
// the path, while RegOpenKeyExW takes the root as a handle and the path below it.
const wchar_t kServices[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Services";
const wchar_t kServicesBelowRoot[] = L"SYSTEM\\CurrentControlSet\\Services";

// GoogleTest builds a new fixture object for each test, so keys, token and open handles start
// afresh. The Win32 calls are not passed the machine, yet they act on the keys set up through
// machine.registry.
class RegistryTest : public ::testing::Test {
 protected:
  winsim::Machine machine;

  // Uses EXPECT because ASSERT needs a function returning void. After a failed open the failure is
  // recorded and the test goes on with whatever handle the call left. The caller closes the key,
  // as several tests finish by counting the open ones.
  HKEY Open(const wchar_t* subKey, REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, access, &key), ERROR_SUCCESS) << subKey;
    return key;
  }
};

TEST_F(RegistryTest, OpenFindsKeysWhateverTheCaseAndCountsHandles) {
  machine.registry.CreateKey(L"HKLM\\SOFTWARE\\Vendor\\Tool");
  HKEY key = reinterpret_cast<HKEY>(&key);
  SetLastError(kMarker);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\VENDOR\\tool", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), kMarker);
  // Three path levels were walked, but the one handle given out is all that counts.
  EXPECT_EQ(machine.registry.OpenKeyCount(), 1u);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"key"});

  // Starts out non-null, so the null found after the failed open must have been written by the
  // call.
  HKEY child = reinterpret_cast<HKEY>(&child);
  EXPECT_EQ(RegOpenKeyExW(key, L"Missing", 0, KEY_READ, &child), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first close ended the handle, so the second is refused and does not lower the count again.
  // Closing a predefined root succeeds and changes no count.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), L"X", 0, KEY_READ, &child), ERROR_INVALID_HANDLE);

  // A planted error comes back from the open exactly as it was set, although the key exists, and
  // no handle is left behind.
  machine.registry.SetOpenError(L"HKLM\\SOFTWARE\\Vendor", 1009);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", 0, KEY_READ, &child), 1009);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
}

TEST_F(RegistryTest, OpenIsCheckedAgainstTheTokenAsWindowsChecksIt) {
  const wchar_t path[] = L"HKLM\\SOFTWARE\\Guarded";
  machine.registry.CreateKey(path);
  // Each row gives the key's security, the access asked for and the result. The rows rest on the
  // default token holding BA and WD but not SY. ACEs are walked in order until the asked rights
  // are granted or one is denied: with KR denied before KA is allowed, KEY_READ fails; in the
  // opposite order it is granted before the deny is reached.
  struct Case {
    const wchar_t* security;
    // KEY_READ is 0x19 plus READ_CONTROL. That is why an allow of 0x19 fails alone but succeeds
    // once a second ACE adds RC, and why a deny of 0x19 does not stop a request for READ_CONTROL.
    REGSAM access;
    // The privilege grants WRITE_OWNER and nothing more. Asked for together with WRITE_DAC, the
    // open still fails, because the DACL denies the remaining right.
    bool takeOwnership;
    LONG expected;
  } cases[] = {
      {L"O:SYD:NO_ACCESS_CONTROL", KEY_ALL_ACCESS, false, ERROR_SUCCESS},  // null DACL: everything
      {L"O:SY", KEY_ALL_ACCESS, false, ERROR_SUCCESS},                     // no DACL: everything
      {L"O:SYD:", READ_CONTROL, false, ERROR_ACCESS_DENIED},               // empty DACL: nothing
      {L"O:BAD:", READ_CONTROL | WRITE_DAC, false, ERROR_SUCCESS},         // the owner's implicit rights
      {L"O:BAD:", KEY_QUERY_VALUE, false, ERROR_ACCESS_DENIED},
      {L"O:BAD:(D;;KA;;;BA)", READ_CONTROL | WRITE_DAC, false, ERROR_SUCCESS},  // no deny takes them away
      {L"O:BAD:(A;;RC;;;OW)", WRITE_DAC, false, ERROR_ACCESS_DENIED},  // OWNER RIGHTS replaces them
      {L"O:BAD:(A;;RC;;;OW)", READ_CONTROL, false, ERROR_SUCCESS},
      {L"O:SYD:(D;;KR;;;BA)(A;;KA;;;BA)", KEY_READ, false, ERROR_ACCESS_DENIED},  // ACE order decides
      {L"O:SYD:(A;;KA;;;BA)(D;;KR;;;BA)", KEY_READ, false, ERROR_SUCCESS},
      {L"O:SYD:(D;;KR;;;BA)(A;;KA;;;BA)", WRITE_DAC, false, ERROR_SUCCESS},  // the deny misses WRITE_DAC
      {L"O:SYD:(D;;0x19;;;WD)(A;;KA;;;BA)", READ_CONTROL, false, ERROR_SUCCESS},
      {L"O:SYD:(A;;0x19;;;BA)(A;;RC;;;WD)", KEY_READ, false, ERROR_SUCCESS},  // rights add up over ACEs
      {L"O:SYD:(A;;0x19;;;BA)", KEY_READ, false, ERROR_ACCESS_DENIED},
      {L"O:SYD:(A;;GR;;;WD)", KEY_READ, false, ERROR_SUCCESS},  // generic rights mapped for keys
      {L"O:SYD:(A;;GR;;;WD)", KEY_SET_VALUE, false, ERROR_ACCESS_DENIED},
      {L"O:SYD:(A;;KR;;;WD)", GENERIC_READ, false, ERROR_SUCCESS},
      {L"O:SYD:(A;;KA;;;SY)", KEY_READ, false, ERROR_ACCESS_DENIED},  // not a SID of the token
      {L"O:SYD:(A;CIIO;KA;;;BA)", KEY_READ, false, ERROR_ACCESS_DENIED},  // inherit-only: for children
      {L"O:SYD:(XA;;KA;;;BA)", KEY_READ, false, ERROR_ACCESS_DENIED},     // callback ACEs do not count
      {L"O:SYD:(D;;KA;;;BA)", WRITE_OWNER, false, ERROR_ACCESS_DENIED},
      {L"O:SYD:(D;;KA;;;BA)", WRITE_OWNER, true, ERROR_SUCCESS},  // the enabled privilege wins
      {L"O:SYD:(D;;KA;;;BA)", WRITE_OWNER | WRITE_DAC, true, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    // A new token for each row keeps a privilege enabled for one row from deciding the next.
    winsim::Token fresh;
    machine.token = fresh;
    if (c.takeOwnership) machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
    // Replaces the security of the key created above; the open below is checked against this row's
    // text.
    machine.registry.SetSecurity(path, c.security);
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Guarded", 0, c.access, &key);
    EXPECT_EQ(result, c.expected) << c.security << " access 0x" << std::hex << c.access;
    if (key) RegCloseKey(key);
  }
  // Refused opens must not leave a handle behind either, so the count is back at zero after
  // granted and denied rows alike.
  EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
}

TEST_F(RegistryTest, QueryInfoGivesCountsAndLongestNameWithEveryOutputOptional) {
  machine.registry.CreateKey(std::wstring(kServices) + L"\\Short");
  machine.registry.CreateKey(std::wstring(kServices) + L"\\AMuchLongerName");
  machine.registry.SetString(kServices, L"Value", L"abc");
  HKEY key = Open(kServicesBelowRoot, KEY_READ);
  DWORD subKeys = 0, longest = 0, values = 0, longestValueName = 0, longestValue = 0, security = 0;
  SetLastError(kMarker);
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, &values, &longestValueName,
                             &longestValue, &security, nullptr),
            ERROR_SUCCESS);
  // Counts the two keys directly below. The longest name is AMuchLongerName with 15 units, and the
  // value name has 5. The data "abc" takes 3 units plus a terminator, 4 units of 2 bytes, hence 8.
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(longest, 15u);  // units, no terminator
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(longestValueName, 5u);
  EXPECT_EQ(longestValue, 8u);  // bytes, terminator included
  // Compared with the stored descriptor instead of a fixed number, so the test holds whatever
  // default security the key was given.
  EXPECT_EQ(security, machine.registry.SecurityBytes(kServices).size());
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The marker was set before the first query, so this one check covers both the full call and the
  // one without outputs.
  EXPECT_EQ(GetLastError(), kMarker);
  RegCloseKey(key);

  // The handle, not the key, decides: one opened without KEY_QUERY_VALUE cannot be queried.
  HKEY control = Open(kServicesBelowRoot, READ_CONTROL);
  EXPECT_EQ(RegQueryInfoKeyW(control, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(control);
}

TEST_F(RegistryTest, EnumKeyListsSortedNamesAndReportsShortBuffersAndTheEnd) {
  // Created out of order and in mixed case. Sorting by raw character codes would put "Beta" before
  // "alpha", so the expected order shows that case is ignored.
  for (const wchar_t* name : {L"gamma", L"Beta", L"alpha"}) machine.registry.CreateKey(std::wstring(kServices) + L"\\" + name);
  HKEY key = Open(kServicesBelowRoot, KEY_READ);
  wchar_t name[16];
  const wchar_t* expected[] = {L"alpha", L"Beta", L"gamma"};
  for (DWORD index = 0; index < 3; ++index) {
    ASSERT_EQ(RegEnumKeyW(key, index, name, 16), ERROR_SUCCESS);
    EXPECT_STREQ(name, expected[index]);
  }
  // Index 3 is one past the last of three names. This result is how a caller walking the subkeys
  // learns that it has seen them all.
  EXPECT_EQ(RegEnumKeyW(key, 3, name, 16), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyW(key, 0, name, 5), ERROR_MORE_DATA);  // "alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyW(key, 0, name, 6), ERROR_SUCCESS);
  RegCloseKey(key);

  // KEY_QUERY_VALUE does not include the right to enumerate subkeys, which the KEY_READ handle
  // above had.
  HKEY query = Open(kServicesBelowRoot, KEY_QUERY_VALUE);
  EXPECT_EQ(RegEnumKeyW(query, 0, name, 16), ERROR_ACCESS_DENIED);
  RegCloseKey(query);
}

TEST_F(RegistryTest, QueryValueGivesTypeAndByteSizes) {
  machine.registry.SetString(kServices, L"Text", L"ab");
  machine.registry.SetString(kServices, L"Expand", L"%X%", REG_EXPAND_SZ);
  machine.registry.SetMultiString(kServices, L"Multi", {L"a", L"b"});
  machine.registry.SetDword(kServices, L"Number", 0x01020304);
  HKEY key = Open(kServicesBelowRoot, KEY_READ);

  DWORD type = 0, size = 0;
  // Without a data buffer the call succeeds and reports the size: "ab" and its terminator are 3
  // units, 6 bytes. The lower-case name finds the value stored as "Text".
  ASSERT_EQ(RegQueryValueExW(key, L"text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 6u);

  // Filled with a visible letter so that a partial copy would show. The short call must leave the
  // data alone and still replace the size 4 with the 6 bytes needed.
  wchar_t text[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', 0};
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(text[0], L'x');
  size = 6;
  ASSERT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, L"ab");

  // The size is input as well as output, so it is set again before each read. 16 bytes is the
  // whole of text, 8 units of 2 bytes.
  size = 16;
  ASSERT_EQ(RegQueryValueExW(key, L"Expand", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_STREQ(text, L"%X%");  // not expanded
  size = 16;
  ASSERT_EQ(RegQueryValueExW(key, L"Multi", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(size, 10u);
  // Both strings are built with an explicit length, since the data has zeros inside: a, 0, b, 0
  // and the closing 0 make 5 units, or 10 bytes.
  EXPECT_EQ(std::wstring(text, 5), std::wstring(L"a\0b\0\0", 5));

  BYTE bytes[4] = {};
  size = 4;
  ASSERT_EQ(RegQueryValueExW(key, L"Number", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // A DWORD is stored low byte first, so 0x01020304 is read back as 04 03 02 01.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string("\x04\x03\x02\x01", 4));

  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, bytes, &size), ERROR_FILE_NOT_FOUND);
  // The value exists and would fit, but a data buffer without a size gives the call no limit to
  // copy to, so it is refused.
  EXPECT_EQ(RegQueryValueExW(key, L"Number", nullptr, &type, bytes, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryTest, KeySecurityReadsNeedReadControlAndReportTheSizeNeeded) {
  machine.registry.SetSecurity(kServices, L"O:BAG:SYD:(A;;KA;;;BA)");
  HKEY key = Open(kServicesBelowRoot, READ_CONTROL);
  DWORD size = 0;
  SetLastError(kMarker);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  // A 20-byte descriptor header, the 8-byte ACL header and one 24-byte ACE, which is 8 bytes of
  // header and mask plus the 16-byte SID of BA.
  EXPECT_EQ(size, 20u + 8u + 24u);
  std::string small(size - 1, '\0');
  // A variable of its own, because the call overwrites it with the size needed, and that is then
  // compared with the first answer.
  DWORD smallSize = size - 1;
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, &small[0], &smallSize), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(smallSize, size);

  std::string descriptor(size, '\0');
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor[0], &size), ERROR_SUCCESS);
  // The DACL alone: no owner and no group in the copy.
  winsim::SecurityParts parts;
  ASSERT_TRUE(winsim::security::ReadDescriptor(descriptor.data(), parts));
  // The key has an owner and a group too, but the text read back starts at D:, since
  // DACL_SECURITY_INFORMATION was the sole part asked for.
  EXPECT_EQ(winsim::security::ToSddl(parts), L"D:(A;;KA;;;BA)");
  EXPECT_EQ(GetLastError(), kMarker);
  RegCloseKey(key);

  // Even asking for the size needs READ_CONTROL: this call passes no buffer and is refused for its
  // access, not for the missing space.
  HKEY reader = Open(kServicesBelowRoot, KEY_QUERY_VALUE);
  EXPECT_EQ(RegGetKeySecurity(reader, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);
}

TEST_F(RegistryTest, KeySecurityWritesNeedWriteDacAndRoundTripByteForByte) {
  // A deny stands between two allows, so the byte comparison would catch any reordering. The order
  // also matters for the opens below: KW contains READ_CONTROL, so the allow for BU has to come
  // before the deny for WD.
  machine.registry.SetSecurity(kServices, L"O:SYG:SYD:(A;CI;KR;;;BU)(D;;KW;;;WD)(A;;KA;;;BA)");
  std::string before = machine.registry.SecurityBytes(kServices);
  HKEY key = Open(kServicesBelowRoot, READ_CONTROL | WRITE_DAC);
  DWORD size = 256;
  std::string saved(size, '\0');
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, &saved[0], &size), ERROR_SUCCESS);

  // Eight bytes hold an ACL header and no ACE. The result is a present but empty DACL, which
  // grants nothing, unlike a missing one, which grants everything.
  alignas(4) BYTE buffer[8];
  PACL empty = reinterpret_cast<PACL>(buffer);
  InitializeAcl(empty, sizeof buffer, ACL_REVISION);
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&absolute, TRUE, empty, FALSE);
  // The flag names the DACL alone, so owner and group of the key stay SY although the absolute
  // descriptor has neither.
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &absolute), ERROR_SUCCESS);
  EXPECT_EQ(machine.registry.Security(kServices), L"O:SYG:SYD:");

  // The key now grants nothing, and its owner SY is not in the token, so a new open would be
  // refused. The restore works because the handle keeps the WRITE_DAC it was opened with. Here the
  // descriptor is self-relative, so both forms are accepted.
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &saved[0]), ERROR_SUCCESS);
  EXPECT_EQ(machine.registry.SecurityBytes(kServices), before);
  RegCloseKey(key);

  HKEY reader = Open(kServicesBelowRoot, READ_CONTROL);
  EXPECT_EQ(RegSetKeySecurity(reader, DACL_SECURITY_INFORMATION, &absolute), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);
  // The refused write must not have changed anything, not even in part.
  EXPECT_EQ(machine.registry.SecurityBytes(kServices), before);
}

TEST_F(RegistryTest, HandleOfADeletedKeyReportsTheDeletion) {
  std::wstring path = std::wstring(kServices) + L"\\Gone";
  machine.registry.CreateKey(path);
  HKEY key = Open(L"SYSTEM\\CurrentControlSet\\Services\\Gone", KEY_READ);
  machine.registry.DeleteKey(path);
  EXPECT_FALSE(machine.registry.KeyExists(path));
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_KEY_DELETED);
  // The handle outlives its key: use reports the deletion, but it still has to be closed, and
  // closing succeeds.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, OpensFollowRegistryLinksAndALinkToItselfFailsWith87) {
  const std::wstring services = kServices;
  machine.registry.CreateKey(services + L"\\Target");
  machine.registry.SetString(services + L"\\Target", L"ServiceDll", L"C:\\t.dll");
  machine.registry.CreateLink(services + L"\\Link", services + L"\\Target");
  // A link may point to itself or to a key that does not exist; the open is what finds out.
  // Opening a path below the loop gives the loop's error, not the one for a missing key.
  machine.registry.CreateLink(services + L"\\Loop", services + L"\\Loop");
  machine.registry.CreateLink(services + L"\\Dangling", services + L"\\Missing");
  struct Case {
    const wchar_t* path;
    LONG expected;
  } cases[] = {
      {L"SYSTEM\\CurrentControlSet\\Services\\Link", ERROR_SUCCESS},
      {L"SYSTEM\\CurrentControlSet\\Services\\Loop", ERROR_INVALID_PARAMETER},
      {L"SYSTEM\\CurrentControlSet\\Services\\Loop\\Below", ERROR_INVALID_PARAMETER},
      {L"SYSTEM\\CurrentControlSet\\Services\\Dangling", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    HKEY key = reinterpret_cast<HKEY>(&key);
    SetLastError(kMarker);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, &key), c.expected) << c.path;
    EXPECT_EQ(GetLastError(), kMarker);
    if (c.expected != ERROR_SUCCESS) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    wchar_t value[16] = {};
    DWORD size = sizeof value;
    // The value was set on Target and not on Link, so reading it through the link's path proves
    // that the open ended at the target.
    EXPECT_EQ(RegQueryValueExW(key, L"ServiceDll", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), L"C:\\t.dll");
    RegCloseKey(key);
  }
  // The walk of the parent lists the links as keys of their own.
  HKEY parent = Open(kServicesBelowRoot, KEY_READ);
  DWORD subkeys = 0;
  EXPECT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Target, Link, Loop and Dangling. Creating the dangling link did not create its target, so
  // Missing is not counted.
  EXPECT_EQ(subkeys, 4u);
  RegCloseKey(parent);
  // The named-security calls follow them too.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(L"MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Loop", SE_REGISTRY_KEY,
                                  OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Covers the failed opens and the named call as well: none may leave a key open on its way
  // through the links.
  EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
}

}  // namespace
