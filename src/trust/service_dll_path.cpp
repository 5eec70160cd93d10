#include "trust/service_dll_path.h"

platform::ProcessWide<wchar_t[260]> g_ServiceDllPath;
