#include "platform/admin_only_security.h"

namespace platform {
namespace {

// S-1-5-32-544 and S-1-5-18: revision, count, authority 5, sub-authorities.
alignas(4) unsigned char g_Administrators[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
alignas(4) unsigned char g_LocalSystem[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

}  // namespace

PSID AdministratorsSid() { return g_Administrators; }
PSID LocalSystemSid() { return g_LocalSystem; }

bool IsAdministratorsOrSystem(PSID sid) {
  return sid && (EqualSid(sid, AdministratorsSid()) || EqualSid(sid, LocalSystemSid()));
}

AdminOnlySecurity::AdminOnlySecurity() {
  PACL acl = reinterpret_cast<PACL>(acl_);
  built_ = InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, AdministratorsSid()) &&
           AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, LocalSystemSid()) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

}  // namespace platform
