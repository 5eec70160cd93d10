// Reading one string value of a service key.
#pragma once
#include "platform/win32.h"

// Reads a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) of at most 259
// units into the caller's zero-filled buffer; 1 on success.
int QueryRegString(HKEY key, const wchar_t* valueName, wchar_t (&buffer)[260]);
