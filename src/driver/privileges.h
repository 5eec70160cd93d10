#pragma once

// Enables a privilege in the process token; non-zero when the adjustment call
// succeeded. The adjustment's last error is left for the caller: it is
// ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege.
int EnablePrivilege(const wchar_t* privilegeName);
