// The expanded ServiceDll path of the service under check (260 units): the
// service entry check fills it, the trust check verifies the file it names,
// and the scan copies it into its record.
#pragma once
#include "platform/process_wide.h"

extern platform::ProcessWide<wchar_t[260]> g_ServiceDllPath;
