#pragma once

// What enabling a privilege in the process token came to.
enum class PrivilegeResult {
  kEnabled,  // the token holds it, and it is enabled now
  kNotHeld,  // the token does not hold it (not an administrator's token)
  kFailed,   // the token could not be opened, the name looked up or the token adjusted
};

PrivilegeResult EnablePrivilege(const wchar_t* privilegeName);
