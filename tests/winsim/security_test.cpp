// Security formats and calls of the simulated Windows, pinned the way
// conformance tests pin them: a marker in the last error before each call,
// then the result and the error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/service_entries.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kKey[] = L"HKLM\\SOFTWARE\\Probe";

// Takes the length explicitly because the binary forms are full of zero bytes, at which a plain C
// string would end.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Accepts an S-1-... text or a two-letter SDDL alias. The string owns the bytes, so tests keep it
// in a variable while they pass its address as a SID.
std::string Sid(const wchar_t* text) { return winsim::security::SidFromText(text); }

class SecurityTest : public ::testing::Test {
 protected:
  winsim::Machine machine;
};

TEST_F(SecurityTest, SidsHaveWindowsBinaryForm) {
  std::string admins = Sid(L"S-1-5-32-544");
  // Revision 1, two sub-authorities, then the authority 5 in six bytes with the highest first. The
  // sub-authorities follow with the lowest byte first: 0x20 is 32 and 0x0220 is 544.
  const unsigned char expected[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
  EXPECT_EQ(admins, Bytes(expected, sizeof expected));
  EXPECT_EQ(Sid(L"BA"), admins);
  EXPECT_EQ(winsim::security::SidToText(admins.data()), L"S-1-5-32-544");

  SetLastError(kMarker);
  // 8 fixed bytes plus 4 for each of the two sub-authorities.
  EXPECT_EQ(GetLengthSid(&admins[0]), 16u);
  EXPECT_TRUE(IsValidSid(&admins[0]));
  std::string broken = admins;
  broken[0] = 2;  // revision
  EXPECT_FALSE(IsValidSid(&broken[0]));
  broken = admins;
  // The count may be at most 15. It is checked on its own, as the rest of the copy is still the
  // valid SID.
  broken[1] = 16;  // more sub-authorities than a SID may have
  EXPECT_FALSE(IsValidSid(&broken[0]));
  EXPECT_FALSE(IsValidSid(nullptr));

  std::string other = Sid(L"S-1-5-18");
  EXPECT_TRUE(EqualSid(&admins[0], &admins[0]));
  EXPECT_FALSE(EqualSid(&admins[0], &other[0]));
}

TEST_F(SecurityTest, InitializeAclChecksSizeAndRevision) {
  alignas(4) BYTE buffer[64];
  PACL acl = reinterpret_cast<PACL>(buffer);
  SetLastError(kMarker);
  // One byte less than the 8-byte ACL header. The next call has room enough and fails for its
  // revision instead.
  EXPECT_FALSE(InitializeAcl(acl, 7, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(kMarker);
  EXPECT_FALSE(InitializeAcl(acl, 64, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SetLastError(kMarker);
  ASSERT_TRUE(InitializeAcl(acl, 64, ACL_REVISION));
  // Revision 2, a padding byte, the size 64 with the low byte first, a count of 0 and two more
  // padding bytes. The size is that of the whole buffer, not of the part in use, which leaves 64 -
  // 8 = 56 bytes free.
  const unsigned char header[] = {2, 0, 64, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(buffer, 8), Bytes(header, 8));
  ACL_SIZE_INFORMATION size = {};
  ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(size.AceCount, 0u);
  EXPECT_EQ(size.AclBytesInUse, 8u);
  EXPECT_EQ(size.AclBytesFree, 56u);
}

TEST_F(SecurityTest, AnAclHoldsAtMost65535BytesAsItsSizeFieldDoes) {
  // Larger than both sizes tried below, so the refusal comes from the limit and not from a lack of
  // memory.
  std::vector<BYTE> buffer(0x10004);
  PACL acl = reinterpret_cast<PACL>(buffer.data());
  SetLastError(kMarker);
  // 0x10000 needs 17 bits and would be stored as 0 in the 16-bit size field. 0xFFFC, or 65532, is
  // the largest multiple of 4 that fits.
  EXPECT_FALSE(InitializeAcl(acl, 0x10000, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kMarker);
  EXPECT_TRUE(InitializeAcl(acl, 0xFFFC, ACL_REVISION));
  EXPECT_EQ(GetLastError(), kMarker);

  // A key's descriptor may carry the largest ACL; security text for a larger
  // one is refused (Windows' conversion fails with 1336).
  const wchar_t path[] = L"HKLM\\SOFTWARE\\Padded";
  machine.registry.CreateKey(path, scenario::PaddedLockedSecurity());
  // The handle is opened while BA has full access and keeps its READ_CONTROL when the large DACL
  // is set afterwards. The size read below therefore does not depend on what that DACL grants.
  machine.registry.SetSecurity(path, L"O:BAG:SYD:(A;;KA;;;BA)");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Padded", 0, READ_CONTROL, &key), ERROR_SUCCESS);
  machine.registry.SetSecurity(path, scenario::PaddedLockedSecurity());
  DWORD size = 0;
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  // The descriptor header plus an ACL of 0xFFFC bytes, the largest size accepted above.
  EXPECT_EQ(size, 20u + 65532u);
  RegCloseKey(key);
  // The added ACE takes 20 bytes, 8 and the 12-byte SID of SY, which makes 65552, more than the
  // size field holds. The text is refused with an exception instead of an error code.
  EXPECT_THROW(machine.registry.SetSecurity(path, scenario::PaddedLockedSecurity() + L"(A;;KR;;;SY)"),
               winsim::UnmodeledCall);
}

TEST_F(SecurityTest, AccessAllowedAceIsAppendedInWindowsLayout) {
  std::string admins = Sid(L"BA");
  std::string system = Sid(L"SY");
  // Exactly the ACL header, an ACE for BA with its 16-byte SID and one for SY with its 12-byte
  // SID. Two ACEs fill it, so a third must fail.
  alignas(4) BYTE buffer[8 + 24 + 20];
  PACL acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  SetLastError(kMarker);
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, &admins[0]));
  ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, KEY_READ, &system[0]));
  EXPECT_EQ(acl->AceCount, 2);

  LPVOID first = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &first));
  // Type 0 for allow, no flags, the size 24, then the mask 0x000F003F of KEY_ALL_ACCESS with the
  // low byte first. The SID follows directly at byte 8.
  const unsigned char allow[] = {0, 0, 24, 0, 0x3F, 0, 0x0F, 0};
  EXPECT_EQ(Bytes(first, 8), Bytes(allow, 8));
  EXPECT_EQ(Bytes(static_cast<BYTE*>(first) + 8, 16), admins);
  LPVOID second = nullptr;
  ASSERT_TRUE(GetAce(acl, 1, &second));
  // The ACL header of 8 bytes and the first ACE of 24 put the second at 32, with no gap between
  // them.
  EXPECT_EQ(static_cast<BYTE*>(second) - buffer, 32);
  EXPECT_EQ(static_cast<ACE_HEADER*>(second)->AceType, ACCESS_DENIED_ACE_TYPE);

  ACL_SIZE_INFORMATION size = {};
  ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(size.AclBytesInUse, 8u + 24u + 20u);
  EXPECT_EQ(size.AclBytesFree, 0u);

  SetLastError(kMarker);
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, &system[0]));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
  SetLastError(kMarker);
  LPVOID none = nullptr;
  // Indexes start at 0, so with two ACEs index 2 is one past the end.
  EXPECT_FALSE(GetAce(acl, 2, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kMarker);
  EXPECT_FALSE(GetAclInformation(acl, &size, sizeof size - 1, AclSizeInformation));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SecurityTest, AddAceInsertsAtItsIndexAndRefusesObjectAcesBelowDsRevision) {
  // The three ACE pointers below point into source.dacl, so source has to stay alive and unchanged
  // until the last AddAce.
  winsim::SecurityParts source =
      winsim::security::FromSddl(L"D:(A;;KR;;;BU)(XD;;KA;;;WD)(OD;;KA;;;AN)");
  PACL list = reinterpret_cast<PACL>(&source.dacl[0]);
  LPVOID user = nullptr, callback = nullptr, object = nullptr;
  ASSERT_TRUE(GetAce(list, 0, &user));
  ASSERT_TRUE(GetAce(list, 1, &callback));
  ASSERT_TRUE(GetAce(list, 2, &object));
  WORD userSize = static_cast<ACE_HEADER*>(user)->AceSize;
  WORD callbackSize = static_cast<ACE_HEADER*>(callback)->AceSize;

  alignas(4) BYTE buffer[128];
  PACL acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  SetLastError(kMarker);
  // MAXDWORD appends, while index 0 puts the new ACE in front and moves the others back. The
  // callback ACE is added second but comes out first in the text below.
  ASSERT_TRUE(AddAce(acl, ACL_REVISION, MAXDWORD, user, userSize));
  ASSERT_TRUE(AddAce(acl, ACL_REVISION, 0, callback, callbackSize));
  // The refused call must leave the whole buffer as it was, not just the ACE count.
  std::string before = Bytes(buffer, sizeof buffer);
  SetLastError(kMarker);
  EXPECT_FALSE(AddAce(acl, ACL_REVISION, MAXDWORD, object, static_cast<ACE_HEADER*>(object)->AceSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Bytes(buffer, sizeof buffer), before);

  winsim::SecurityParts parts;
  parts.daclPresent = true;
  parts.dacl = Bytes(buffer, acl->AclSize);
  EXPECT_EQ(winsim::security::ToSddl(parts), L"D:(XD;;KA;;;WD)(A;;KR;;;BU)");

  // The same object ACE is accepted once the call names the DS revision, which also raises the
  // revision of the ACL itself.
  ASSERT_TRUE(AddAce(acl, ACL_REVISION_DS, MAXDWORD, object, static_cast<ACE_HEADER*>(object)->AceSize));
  EXPECT_EQ(acl->AclRevision, ACL_REVISION_DS);
  EXPECT_EQ(acl->AceCount, 3);
  SetLastError(kMarker);
  // After the 8-byte header 4 bytes are left, and the ACE needs 24. AddAce reports this as
  // ERROR_INSUFFICIENT_BUFFER, where AddAccessAllowedAce reports ERROR_ALLOTTED_SPACE_EXCEEDED.
  alignas(4) BYTE tiny[12];
  PACL small = reinterpret_cast<PACL>(tiny);
  ASSERT_TRUE(InitializeAcl(small, sizeof tiny, ACL_REVISION));
  EXPECT_FALSE(AddAce(small, ACL_REVISION, MAXDWORD, user, userSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SecurityTest, AbsoluteDescriptorCarriesTheDaclItWasGiven) {
  SECURITY_DESCRIPTOR descriptor;
  SetLastError(kMarker);
  EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));

  // 7 is neither TRUE nor FALSE, and dacl gets an address that no descriptor would give, so any
  // write to them shows.
  BOOL present = 7, defaulted = 7;
  PACL dacl = reinterpret_cast<PACL>(&present);
  ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &dacl, &defaulted));
  EXPECT_FALSE(present);
  // Without a DACL the other outputs are left as they were.
  EXPECT_EQ(dacl, reinterpret_cast<PACL>(&present));
  EXPECT_EQ(defaulted, 7);

  alignas(4) BYTE buffer[8];
  PACL empty = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(empty, sizeof buffer, ACL_REVISION));
  // The descriptor keeps the pointer and does not copy the ACL, as the comparison with empty below
  // shows. The buffer must therefore live as long as the descriptor.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, empty, FALSE));
  ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_EQ(dacl, empty);
  EXPECT_FALSE(defaulted);
  // Unlike the DACL call, this one does write its output when the part is missing: the non-null
  // start value becomes null.
  PSID owner = &present;
  ASSERT_TRUE(GetSecurityDescriptorOwner(&descriptor, &owner, &defaulted));
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(IsValidSecurityDescriptor(&descriptor));
}

TEST_F(SecurityTest, SelfRelativeDescriptorIsLaidOutAsWindowsDoes) {
  machine.registry.CreateKey(kKey, L"O:BAD:(A;;KA;;;SY)");
  std::string bytes = machine.registry.SecurityBytes(kKey);
  // Header, then the DACL, the owner and the group (here none).
  const unsigned char header[] = {1, 0, 0x04, 0x80, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
  // The DACL is 8 bytes plus a 20-byte ACE for SY, so the owner starts at 20 + 28 = 48 and takes
  // 16. The header holds these offsets, 48 for the owner and 20 for the DACL, with 0 for the
  // missing group and SACL.
  ASSERT_EQ(bytes.size(), 20u + 28u + 16u);
  EXPECT_EQ(bytes.substr(0, 20), Bytes(header, 20));
  EXPECT_EQ(bytes.substr(48), Sid(L"BA"));

  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&bytes[0], &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  // The calls return pointers into the descriptor's own bytes, not copies, so they last no longer
  // than the string does.
  EXPECT_EQ(reinterpret_cast<char*>(dacl), &bytes[20]);
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorOwner(&bytes[0], &owner, &defaulted));
  EXPECT_EQ(static_cast<char*>(owner), &bytes[48]);
  EXPECT_EQ(GetSecurityDescriptorLength(&bytes[0]), bytes.size());

  SetLastError(kMarker);
  // A self-relative descriptor holds offsets into its own block and cannot take a pointer to an
  // ACL elsewhere, so it is refused.
  EXPECT_FALSE(SetSecurityDescriptorDacl(&bytes[0], TRUE, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
}

TEST_F(SecurityTest, SecurityTextRoundTrips) {
  // Covers the cases that are easy to merge: a null DACL, an empty one and none at all must stay
  // three different texts. Others keep a mask without an alias, a full SID, inheritance flags, a
  // missing owner and the callback and object types.
  const wchar_t* texts[] = {
      L"O:BAG:SYD:(A;;KA;;;BA)(A;CIIO;GR;;;BU)(D;;0x19;;;S-1-5-21-1-2-3-500)",
      L"O:SYD:NO_ACCESS_CONTROL",
      L"O:SYD:",
      L"O:SY",
      L"D:P(XA;;KR;;;WD)(OA;;KA;;;AN)(D;OICI;WD;;;OW)",
  };
  for (const wchar_t* text : texts) {
    // The same key is created again for each text, and the new security has to replace the one
    // before.
    machine.registry.CreateKey(kKey, text);
    EXPECT_EQ(machine.registry.Security(kKey), text);
  }
}

TEST_F(SecurityTest, NamedKeyOwnerIsReadWithReadControl) {
  machine.registry.CreateKey(kKey, L"O:SYD:(A;;RC;;;BA)");
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SetLastError(kMarker);
  ASSERT_EQ(GetNamedSecurityInfoW(L"MACHINE\\software\\probe", SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(descriptor, nullptr);
  // The owner points into the returned descriptor, so it is read before LocalFree. That descriptor
  // is the one block the call allocates for the caller.
  EXPECT_EQ(winsim::security::SidToText(owner), L"S-1-5-18");
  EXPECT_EQ(machine.LocalBlockCount(), 1u);
  EXPECT_EQ(LocalFree(descriptor), nullptr);
  EXPECT_EQ(machine.LocalBlockCount(), 0u);

  machine.registry.SetSecurity(kKey, L"O:SYD:(A;;KR;;;SY)");
  EXPECT_EQ(GetNamedSecurityInfoW(L"MACHINE\\SOFTWARE\\Probe", SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetNamedSecurityInfoW(L"MACHINE\\SOFTWARE\\Missing", SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION,
                                  &owner, nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Neither the denied nor the missing key may leave a block allocated, since a caller has nothing
  // to free after a failure.
  EXPECT_EQ(machine.LocalBlockCount(), 0u);

  struct Root {
    const wchar_t* control;
    const wchar_t* name;
  } roots[] = {{L"HKCR\\A", L"CLASSES_ROOT\\A"}, {L"HKCU\\A", L"CURRENT_USER\\A"}, {L"HKU\\A", L"USERS\\A"}};
  for (const auto& root : roots) {
    // The DACL is empty, so the read rests on the owner's implicit READ_CONTROL, which works
    // because the token holds BU.
    machine.registry.CreateKey(root.control, L"O:BUD:");
    ASSERT_EQ(GetNamedSecurityInfoW(root.name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << root.name;
    EXPECT_EQ(winsim::security::SidToText(owner), L"S-1-5-32-545");
    LocalFree(descriptor);
  }
}

TEST_F(SecurityTest, SettingAKeyOwnerNeedsWriteOwnerAndAnOwnerOfTheToken) {
  machine.registry.CreateKey(kKey, L"O:SYD:(A;;KA;;;SY)");
  std::string admins = Sid(L"BA");
  std::string system = Sid(L"SY");
  // A writable array, because SetNamedSecurityInfoW takes its name as a non-const pointer.
  wchar_t name[] = L"MACHINE\\SOFTWARE\\Probe";

  EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &admins[0], nullptr, nullptr,
                                  nullptr),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The DACL grants SY alone, and the token is not the owner, so the privilege is what supplies
  // WRITE_OWNER. It stays enabled for the rest of the test, and so the next refusal is about the
  // new owner and not about access.
  machine.token.EnablePrivilege(L"SeTakeOwnershipPrivilege");
  EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &admins[0], nullptr, nullptr,
                                  nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Only the owner has changed; the DACL still grants nothing to BA.
  EXPECT_EQ(machine.registry.Security(kKey), L"O:BAD:(A;;KA;;;SY)");

  // Handing the key back to an owner outside the token needs the restore privilege.
  EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &system[0], nullptr, nullptr,
                                  nullptr),
            static_cast<DWORD>(ERROR_INVALID_OWNER));
  machine.token.EnablePrivilege(L"SeRestorePrivilege");
  EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &system[0], nullptr, nullptr,
                                  nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(machine.registry.Security(kKey), L"O:SYD:(A;;KA;;;SY)");
}

TEST_F(SecurityTest, ProcessOwnerComesFromTheToken) {
  // Set to a SID that no other test uses, so finding it again shows that the process reports the
  // token's owner.
  machine.token.owner = L"S-1-5-21-7-8-9-500";
  HANDLE process = OpenProcess(READ_CONTROL, FALSE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(process, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(winsim::security::SidToText(owner), L"S-1-5-21-7-8-9-500");
  EXPECT_EQ(LocalFree(descriptor), nullptr);
  EXPECT_TRUE(CloseHandle(process));

  // This handle is valid but lacks READ_CONTROL. The call fails, so there is no new descriptor to
  // free; the earlier one is already gone.
  HANDLE weak = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  EXPECT_EQ(GetSecurityInfo(weak, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(weak);
  // Both process handles and the descriptor have been released by now, so nothing may still be
  // listed.
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
