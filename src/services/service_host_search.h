// Where the service host finds a library that its registry entry does not
// name by a full path.
#pragma once
#include <string>

// The full path of the library the host loads for `path` (expanded), into
// `found`. A full path ("C:\...", "\\server\...")
// stays as it is; one from the root or a drive's current folder takes the
// host's drive and folder. Any other name, with or without a folder part, is
// looked for as the host's loader looks for it, never in this tool's working
// folder: in the system folder (also the host's own folder and current
// folder), then the Windows folder, then each full folder of the system's
// Path. When no folder holds it, `found` is the name in the system folder,
// the host's first place, and the result is false (the only false result,
// as only the search looks at files); `found` is empty only
// when the system folder cannot be had. Under WOW64 files are
// looked at as the 64-bit host sees them.
bool FindAsServiceHost(const std::wstring& path, std::wstring& found);
