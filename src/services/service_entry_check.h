// Whether one service entry runs an untrusted library in the netsvcs host.
#pragma once
#include "platform/win32.h"

// Examines HKLM\<keyPath> (at most 289 units: the Services prefix and a name). Resets both flags; sets
// `hiddenRegistry` when a key had to be widened to be read, and
// `suspicious` (pointing `filePath` at g_ServiceDllPath) when the service's
// library fails the trust check. 1 when the service was examined, 0 when a
// key it needs cannot be opened for reading or a value it needs cannot be
// taken whole as the service host takes it.
int CheckServiceKey(int& hiddenRegistry, int& suspicious, const wchar_t* keyPath, const wchar_t*& filePath);
