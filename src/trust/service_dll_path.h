// The expanded ServiceDll path of the service under check: the service entry
// check fills it, the trust check verifies the file it names, and the scan
// copies it into its record.
#pragma once
#include <cstddef>

#include "platform/process_wide.h"

// The longest path the system loads a library from (with the "\\?\" form),
// in UTF-16 units without the terminator. A path up to this long is examined
// and handed on whole; a longer one cannot be the library a host loads.
constexpr size_t kLongestLoadedPath = 32767;

extern platform::ProcessWide<wchar_t[kLongestLoadedPath + 1]> g_ServiceDllPath;
