#pragma once

// Enables a privilege in the process token; non-zero when the adjustment call succeeded.
int EnablePrivilege(const wchar_t* privilegeName);
