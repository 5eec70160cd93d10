// The access token of the tool's process: user, groups, owner, privileges.
// SIDs are held in their string form ("S-1-5-32-544").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace winsim {

struct Token {
  struct Privilege {
    std::wstring name;  // "SeDebugPrivilege"
    uint32_t luid;      // Windows' well-known value (SeDebugPrivilege is 20)
    bool enabled;
  };

  std::wstring user = L"S-1-5-21-1004336348-1177238915-682003330-500";
  // Owner given to objects the process creates, and the process object's owner.
  std::wstring owner = L"S-1-5-32-544";
  std::vector<std::wstring> groups = {L"S-1-5-32-544", L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"};
  // Held privileges; an administrator's token has these, disabled but for one.
  std::vector<Privilege> privileges = {
      {L"SeSecurityPrivilege", 8, false},  {L"SeTakeOwnershipPrivilege", 9, false},
      {L"SeBackupPrivilege", 17, false},   {L"SeRestorePrivilege", 18, false},
      {L"SeShutdownPrivilege", 19, false}, {L"SeDebugPrivilege", 20, false},
      {L"SeChangeNotifyPrivilege", 23, true},
  };

  // Errors a test makes OpenProcessToken and LookupPrivilegeValueW give; 0
  // when they work.
  uint32_t openError = 0;
  uint32_t lookupError = 0;

  bool Holds(const std::wstring& name) const;
  bool IsEnabled(const std::wstring& name) const;
  // Enables a held privilege, as a successful AdjustTokenPrivileges does; a
  // test that names one the token does not hold fails (UnmodeledCall).
  void EnablePrivilege(const std::wstring& name);
  // A standard user's token: no administrators group, only the change-notify privilege.
  void MakeStandardUser();
  // True when the user or an enabled group is this SID.
  bool HasSid(const std::wstring& sid) const;
};

// Windows' LUID for a privilege name, 0 when unknown.
uint32_t PrivilegeLuid(const std::wstring& name);

}  // namespace winsim
