// Boundary descriptors, private namespaces and named objects of two kinds,
// with the owners and DACLs that creators give them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kBoundary[] = L"KarvelonTest";
// S-1-5-32-544 as Windows lays it out.
unsigned char g_Administrators[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};

// A descriptor whose DACL grants GENERIC_ALL to Administrators only.
struct AdministratorsOnly {
  alignas(4) unsigned char acl[64] = {};
  SECURITY_DESCRIPTOR descriptor = {};
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  AdministratorsOnly() {
    PACL list = reinterpret_cast<PACL>(acl);
    EXPECT_TRUE(InitializeAcl(list, sizeof acl, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, g_Administrators));
    EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE));
  }
};

HANDLE AdministratorsBoundary() {
  HANDLE boundary = CreateBoundaryDescriptorW(kBoundary, 0);
  EXPECT_NE(boundary, nullptr);
  EXPECT_TRUE(AddSIDToBoundaryDescriptor(&boundary, g_Administrators));
  return boundary;
}

std::wstring OwnerOf(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::wstring text = owner ? winsim::security::SidToText(owner) : L"";
  LocalFree(descriptor);
  return text;
}

TEST(PrivateNamespaceTest, ASecondCreateOfOneBoundaryFailsAndAnOpenFindsItUnderItsOwnAlias) {
  winsim::Machine machine;
  AdministratorsOnly security;
  HANDLE boundary = AdministratorsBoundary();
  SetLastError(kMarker);
  HANDLE created = CreatePrivateNamespaceW(&security.attributes, boundary, L"First");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  SetLastError(kMarker);
  EXPECT_EQ(CreatePrivateNamespaceW(&security.attributes, boundary, L"Second"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenPrivateNamespaceW(boundary, L"Second");
  ASSERT_NE(opened, nullptr);

  // One namespace under both aliases; its objects are apart from the global names.
  HANDLE mutex = CreateMutexW(&security.attributes, FALSE, L"First\\Run");
  ASSERT_NE(mutex, nullptr);
  SetLastError(kMarker);
  HANDLE same = CreateMutexW(nullptr, FALSE, L"Second\\Run");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(machine.objects->Exists(L"Run"));
  SetLastError(kMarker);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Third\\Run"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(OwnerOf(mutex), L"S-1-5-32-544");

  // The one mutex keeps the name it was made under.
  EXPECT_THAT(machine.OpenResources(), testing::UnorderedElementsAre("boundary descriptor KarvelonTest",
                                                                     "private namespace First", "private namespace Second",
                                                                     "mutex First\\Run", "mutex First\\Run"));
  CloseHandle(mutex);
  CloseHandle(same);
  EXPECT_TRUE(ClosePrivateNamespace(created, 0));
  EXPECT_TRUE(ClosePrivateNamespace(opened, 0));
  // Gone with its last handle: an open finds nothing, a create succeeds.
  SetLastError(kMarker);
  EXPECT_EQ(OpenPrivateNamespaceW(boundary, L"First"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE again = CreatePrivateNamespaceW(&security.attributes, boundary, L"First");
  ASSERT_NE(again, nullptr);
  ClosePrivateNamespace(again, 0);
  DeleteBoundaryDescriptor(boundary);
  EXPECT_THAT(machine.OpenResources(), testing::IsEmpty());
}

TEST(PrivateNamespaceTest, OnlyATokenWithEveryBoundarySidCreatesAndOnlyTheDaclOpens) {
  winsim::Machine machine;
  AdministratorsOnly security;
  machine.token.MakeStandardUser();
  HANDLE boundary = AdministratorsBoundary();
  SetLastError(kMarker);
  EXPECT_EQ(CreatePrivateNamespaceW(&security.attributes, boundary, L"Mine"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // An administrator's namespace admitting Administrators: the user cannot open it.
  machine.objects->HoldPrivateNamespace(kBoundary, {L"S-1-5-32-544"}, L"O:BAD:(A;;GA;;;BA)");
  SetLastError(kMarker);
  EXPECT_EQ(OpenPrivateNamespaceW(boundary, L"Mine"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A boundary of the same name with other SIDs is another namespace.
  HANDLE own = CreateBoundaryDescriptorW(kBoundary, 0);
  std::string user = winsim::security::SidFromText(machine.token.user);
  ASSERT_TRUE(AddSIDToBoundaryDescriptor(&own, &user[0]));
  HANDLE mine = CreatePrivateNamespaceW(nullptr, own, L"Mine");
  ASSERT_NE(mine, nullptr);
  ClosePrivateNamespace(mine, 0);
  DeleteBoundaryDescriptor(own);
  DeleteBoundaryDescriptor(boundary);
  EXPECT_THROW(ClosePrivateNamespace(mine, 1), winsim::UnmodeledCall);
}

TEST(NamedObjectsTest, AMutexOverAnEventsNameFailsAndAnExistingMutexIsCheckedAgainstItsDacl) {
  winsim::Machine machine;
  machine.objects->Hold(L"Global\\Squat", winsim::NamedKind::kEvent, L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)");
  SetLastError(kMarker);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\Squat"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A stranger's mutex that admits everyone opens, with the stranger as owner.
  machine.objects->Hold(L"Global\\Open", winsim::NamedKind::kMutex, L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)");
  SetLastError(kMarker);
  HANDLE open = CreateMutexW(nullptr, FALSE, L"Global\\Open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(OwnerOf(open), L"S-1-5-21-1-2-3-1001");
  CloseHandle(open);

  // What this process creates is owned by its token's owner, and a DACL
  // that leaves out a standard user keeps that user out.
  AdministratorsOnly security;
  HANDLE own = CreateMutexW(&security.attributes, FALSE, L"Global\\Own");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(OwnerOf(own), machine.token.owner);
  machine.token.MakeStandardUser();
  SetLastError(kMarker);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\Own"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(own);
}

TEST(TokenTest, GetTokenInformationGivesTheOwnerNewObjectsGet) {
  winsim::Machine machine;
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD length = 0;
  SetLastError(kMarker);
  EXPECT_FALSE(GetTokenInformation(token, TokenOwner, nullptr, 0, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof(TOKEN_OWNER) + 16);
  alignas(8) BYTE buffer[128];
  ASSERT_TRUE(GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &length));
  EXPECT_EQ(winsim::security::SidToText(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner), L"S-1-5-32-544");
  EXPECT_THROW(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length), winsim::UnmodeledCall);
  CloseHandle(token);
}

}  // namespace
