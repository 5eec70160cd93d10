// Files named by paths of the 64-bit system, seen as that system sees them.
//
// Under WOW64, Windows redirects this 32-bit tool's every open of a file in
// the system folder to the 32-bit folder of the same name (SysWOW64), so a
// library path read from the registry, which the 64-bit service host loads,
// would name another file or none. These two calls turn redirection off for
// the calling thread around their one platform call and back at once, on
// every path; nothing that could load a library runs meanwhile. On 32-bit
// Windows (the switch absent, as on XP, or refusing, as on Vista and 7)
// they are the plain calls. The last error is the platform call's.
#pragma once
#include "platform/owner.h"

namespace platform {

// CreateFileW(path, access, shareMode, no security, OPEN_EXISTING, flags, no template).
UniqueHandle OpenFileUnredirected(const wchar_t* path, DWORD access, DWORD shareMode, DWORD flagsAndAttributes);
// GetFileAttributesW(path).
DWORD GetFileAttributesUnredirected(const wchar_t* path);

}  // namespace platform
