#include "driver/privileges.h"

#include "platform/owner.h"
#include "platform/win32.h"

PrivilegeResult EnablePrivilege(const wchar_t* privilegeName) {
  platform::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
    return PrivilegeResult::kFailed;
  LUID luid;
  if (!LookupPrivilegeValueW(nullptr, privilegeName, &luid)) return PrivilegeResult::kFailed;
  TOKEN_PRIVILEGES state;
  state.PrivilegeCount = 1;
  state.Privileges[0].Luid = luid;
  state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!AdjustTokenPrivileges(token.Get(), FALSE, &state, 0, nullptr, nullptr)) return PrivilegeResult::kFailed;
  // The adjustment succeeds also for a privilege the token lacks; only its
  // last error tells.
  return GetLastError() == ERROR_NOT_ALL_ASSIGNED ? PrivilegeResult::kNotHeld : PrivilegeResult::kEnabled;
}
