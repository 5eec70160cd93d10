// Whether a library path names a regular file on a disk.
#pragma once

// True only when the path opens (without reading) as a disk file. Pipes,
// consoles and other devices, which a read could wait on for ever, and paths
// that do not open, are false.
bool IsRegularDiskFile(const wchar_t* path);
