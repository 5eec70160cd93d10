// The one door to the operating system. On Windows it is the SDK; on any
// other host it is winsim, the simulated machine the tests run against.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#include <mscat.h>
#include "platform/system_import_list.h"
#include "platform/system_imports.h"
#else
#include "winsim/win32.h"
#endif
