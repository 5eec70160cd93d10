/*
 * Translates privilege names to LUIDs and answers or changes what a token holds. PrivilegeLuid
 * searches a fixed table and knows nothing of any token, while the Token methods work on that
 * token's own user, groups and privileges. Privilege names are compared without regard to case,
 * SIDs exactly. MakeStandardUser replaces the lists, so it undoes an earlier EnablePrivilege and
 * has to come first when both are wanted.
 */
#include "winsim/token/token.h"
#include "winsim/core/text.h"
#include "winsim/core/unmodeled.h"

#include <algorithm>

namespace winsim {

namespace {
// Windows' well-known privilege values: a name's LUID is its index here.
const wchar_t* const kPrivilegeNames[] = {
    nullptr, nullptr, L"SeCreateTokenPrivilege", L"SeAssignPrimaryTokenPrivilege", L"SeLockMemoryPrivilege",
    L"SeIncreaseQuotaPrivilege", L"SeMachineAccountPrivilege", L"SeTcbPrivilege", L"SeSecurityPrivilege",
    L"SeTakeOwnershipPrivilege", L"SeLoadDriverPrivilege", L"SeSystemProfilePrivilege", L"SeSystemtimePrivilege",
    L"SeProfileSingleProcessPrivilege", L"SeIncreaseBasePriorityPrivilege", L"SeCreatePagefilePrivilege",
    L"SeCreatePermanentPrivilege", L"SeBackupPrivilege", L"SeRestorePrivilege", L"SeShutdownPrivilege",
    L"SeDebugPrivilege", L"SeAuditPrivilege", L"SeSystemEnvironmentPrivilege", L"SeChangeNotifyPrivilege",
    L"SeRemoteShutdownPrivilege", L"SeUndockPrivilege", nullptr, nullptr, L"SeManageVolumePrivilege",
    L"SeImpersonatePrivilege", L"SeCreateGlobalPrivilege",
};

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) { return EqualNoCase(a, b); }
}  // namespace

uint32_t PrivilegeLuid(const std::wstring& name) {
  // The matching index is the result, so entries must keep their places and gaps must stay
  // nullptr, which the test below skips. "sedebugprivilege" gives 20. Index 0 is a gap, which
  // leaves 0 free to mean unknown.
  for (uint32_t luid = 0; luid < sizeof kPrivilegeNames / sizeof kPrivilegeNames[0]; ++luid)
    if (kPrivilegeNames[luid] && SameNameNoCase(name, kPrivilegeNames[luid])) return luid;
  return 0;
}

bool Token::Holds(const std::wstring& name) const {
  return std::any_of(privileges.begin(), privileges.end(),
                     [&](const Privilege& p) { return SameNameNoCase(p.name, name); });
}

// False both for a disabled privilege and for one the token lacks; Holds tells the two apart.
bool Token::IsEnabled(const std::wstring& name) const {
  return std::any_of(privileges.begin(), privileges.end(),
                     [&](const Privilege& p) { return SameNameNoCase(p.name, name) && p.enabled; });
}

void Token::EnablePrivilege(const std::wstring& name) {
  for (Privilege& privilege : privileges)
    if (SameNameNoCase(privilege.name, name)) {
      privilege.enabled = true;
      return;
    }
  Unmodeled("enabling a privilege the token does not hold");
}

void Token::MakeStandardUser() {
  user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  // Taken after the user is replaced, so the owner becomes the new user and no longer the
  // administrators group.
  owner = user;
  groups = {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"};
  // The numbers must agree with kPrivilegeNames, because AdjustTokenPrivileges finds an entry by
  // LUID and the methods here find it by name.
  privileges = {{L"SeShutdownPrivilege", 19, false}, {L"SeChangeNotifyPrivilege", 23, true}};
}

bool Token::HasSid(const std::wstring& sid) const {
  // The owner is not consulted: a SID that is only the token's owner gives false.
  return sid == user || std::find(groups.begin(), groups.end(), sid) != groups.end();
}

}  // namespace winsim
