// The headers the loader left at a module's base in another process: the
// evidence that a library file on disk is the image that is mapped there.
#pragma once
#include "hooks/pe_file.h"
#include "platform/win32.h"

// The values that tell one build of a library from another.
struct ImageStamp {
  DWORD timeDateStamp;
  DWORD sizeOfImage;
  DWORD checkSum;
};

// The stamp of the image at `base` in `process` (PROCESS_VM_READ), read with
// ReadProcessMemory alone, so no page's protection changes: "MZ", e_lfanew,
// "PE\0\0", the file header and the optional header, 32-bit layout. False
// when any of it cannot be read or a signature is not there.
bool ReadLoadedImageStamp(HANDLE process, DWORD base, ImageStamp* stamp);

// The three values as the open file records them.
ImageStamp FileStamp(const CPEFile& file);
bool SameStamp(const ImageStamp& a, const ImageStamp& b);
