// The expanded ServiceDll path of the service under check (260 units), which
// the trust check reads and the scan copies into its record.
#pragma once
#include "platform/process_wide.h"

extern platform::ProcessWide<wchar_t[260]> g_ServiceDllPath;
