#include "driver/privileges.h"

int EnablePrivilege(const wchar_t* privilegeName) { return 0; }
