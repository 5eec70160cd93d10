#include "trust/service_dll_path.h"

platform::ProcessWide<wchar_t[kLongestLoadedPath + 1]> g_ServiceDllPath;
