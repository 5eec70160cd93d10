// The ids of every running process.
#pragma once
#include <vector>

#include "platform/win32.h"

namespace platform {

// EnumProcesses into an array that grows until the system returns fewer
// bytes than offered, so no process is left out. False (the last error
// kept) when the processes cannot be listed.
bool ListProcessIds(std::vector<DWORD>& ids);

}  // namespace platform
