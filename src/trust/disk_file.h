// The library file under check, opened once for every read of the check.
#pragma once
#include "platform/owner.h"

// The file `path` names as the 64-bit system sees it (the one its service
// host loads), open for reading, when it is a regular file on a disk. Pipes,
// consoles and other devices, which a read could wait on for ever, and paths
// that do not open give no handle.
platform::UniqueHandle OpenDiskFile(const wchar_t* path);

// The handle, its file pointer back at the start: each trust call that
// takes it reads the file from its first byte.
HANDLE FromStart(HANDLE file);

// The whole file read through the handle into a LocalAlloc block of `size`
// bytes; false for a file that cannot be read or is too large for a signed
// library.
bool ReadWholeFile(HANDLE file, platform::UniqueLocal& bytes, DWORD& size);
