#include "winsim/token/token.h"
#include "winsim/core/text.h"

#include <algorithm>

namespace winsim {

namespace {
const struct {
  const wchar_t* name;
  uint32_t luid;
} kPrivilegeValues[] = {
    {L"SeCreateTokenPrivilege", 2},    {L"SeAssignPrimaryTokenPrivilege", 3},
    {L"SeLockMemoryPrivilege", 4},     {L"SeIncreaseQuotaPrivilege", 5},
    {L"SeMachineAccountPrivilege", 6}, {L"SeTcbPrivilege", 7},
    {L"SeSecurityPrivilege", 8},       {L"SeTakeOwnershipPrivilege", 9},
    {L"SeLoadDriverPrivilege", 10},    {L"SeSystemProfilePrivilege", 11},
    {L"SeSystemtimePrivilege", 12},    {L"SeProfileSingleProcessPrivilege", 13},
    {L"SeIncreaseBasePriorityPrivilege", 14}, {L"SeCreatePagefilePrivilege", 15},
    {L"SeCreatePermanentPrivilege", 16}, {L"SeBackupPrivilege", 17},
    {L"SeRestorePrivilege", 18},       {L"SeShutdownPrivilege", 19},
    {L"SeDebugPrivilege", 20},         {L"SeAuditPrivilege", 21},
    {L"SeSystemEnvironmentPrivilege", 22}, {L"SeChangeNotifyPrivilege", 23},
    {L"SeRemoteShutdownPrivilege", 24}, {L"SeUndockPrivilege", 25},
    {L"SeManageVolumePrivilege", 28},  {L"SeImpersonatePrivilege", 29},
    {L"SeCreateGlobalPrivilege", 30},
};

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) { return EqualNoCase(a, b); }
}  // namespace

uint32_t PrivilegeLuid(const std::wstring& name) {
  for (const auto& entry : kPrivilegeValues)
    if (SameNameNoCase(name, entry.name)) return entry.luid;
  return 0;
}

bool Token::Holds(const std::wstring& name) const {
  return std::any_of(privileges.begin(), privileges.end(),
                     [&](const Privilege& p) { return SameNameNoCase(p.name, name); });
}

bool Token::IsEnabled(const std::wstring& name) const {
  return std::any_of(privileges.begin(), privileges.end(),
                     [&](const Privilege& p) { return SameNameNoCase(p.name, name) && p.enabled; });
}

void Token::MakeStandardUser() {
  user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  owner = user;
  groups = {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"};
  privileges = {{L"SeShutdownPrivilege", 19, false}, {L"SeChangeNotifyPrivilege", 23, true}};
}

bool Token::HasSid(const std::wstring& sid) const {
  return sid == user || std::find(groups.begin(), groups.end(), sid) != groups.end();
}

}  // namespace winsim
