// Libraries outside the system's KnownDLLs are found by Windows in the
// .exe's folder and the current folder before the system folder, which is
// where a worm plants its own copy. Such libraries are therefore loaded here
// only, by their full path in the system folder.
#pragma once
#include "platform/win32.h"

namespace platform {

// Takes the .exe's and the current folder out of the search order for every
// library loaded from now on, the system's own later loads included.
void RestrictLibrarySearch();

// LoadLibraryExW of <system folder>\<name>, its own dependencies searched
// from that folder too. Null (with the last error) when it cannot be loaded;
// `path` (260 units) receives the full path either way.
HMODULE LoadSystemLibrary(const wchar_t* name, wchar_t* path);

// Loads, by full path, the libraries that system libraries pull in by name
// and holds them; then every library the tool calls beyond the KnownDLLs,
// binding its functions. A library that cannot be loaded leaves its functions
// failing as they do when the system refuses the call. `report` is told of
// each library that cannot be loaded, with its path and the error.
void LoadSystemImports(void (*report)(const wchar_t* path, DWORD error));

}  // namespace platform
