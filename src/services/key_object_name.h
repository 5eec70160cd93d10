// Names of registry keys for the named-object security calls.
#pragma once
#include "platform/win32.h"
#include "services/service_key_path.h"

// Writes the prefix for `rootKey` ("MACHINE\\" and so on) followed by
// `subKey` into `name`; 0 for a root that has no such name, and for a path
// too long to be named whole.
int BuildKeyObjectName(HKEY rootKey, const wchar_t* subKey, wchar_t (&name)[kKeyObjectNameUnits]);
