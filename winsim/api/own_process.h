// What a process knows of itself: its command line and its own image path.
#pragma once
#include "winsim/api/base.h"

LPWSTR GetCommandLineW();
// Only for the main module (a null module handle).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
