#include "driver/privileges.h"

#include "platform/owner.h"
#include "platform/win32.h"

int EnablePrivilege(const wchar_t* privilegeName) {
  platform::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) return 0;
  LUID luid;
  if (!LookupPrivilegeValueW(nullptr, privilegeName, &luid)) return 0;
  TOKEN_PRIVILEGES state;
  state.PrivilegeCount = 1;
  state.Privileges[0].Luid = luid;
  state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // Succeeds also when the token lacks the privilege; the last error, which
  // closing the token keeps, then says ERROR_NOT_ALL_ASSIGNED.
  return AdjustTokenPrivileges(token.Get(), FALSE, &state, 0, nullptr, nullptr) ? 1 : 0;
}
