// The headers the loader left at a module's base in another process: the
// evidence that a library file on disk is the image that is mapped there.
#pragma once
#include <cstdint>

#include "hooks/pe_file.h"
#include "platform/win32.h"

// The values that tell one build of a library from another, and its kind:
// the optional header's magic (PE32 or PE32+), since the file's other
// fields are read in the layout it names.
struct ImageStamp {
  DWORD timeDateStamp;
  DWORD sizeOfImage;
  DWORD checkSum;
  WORD magic;
};

// The stamp of the image at `base` in `process` (PROCESS_VM_READ), read with
// ReadProcessMemory alone, so no page's protection changes: "MZ", e_lfanew,
// "PE\0\0", the file header and the optional header up to its CheckSum,
// which stand at the same offsets in both kinds. Nothing is read at or past
// `addressSpaceEnd`. False when any of it cannot be read or a signature is
// not there.
bool ReadLoadedImageStamp(HANDLE process, uint64_t base, uint64_t addressSpaceEnd, ImageStamp* stamp);

// The four values as the open file records them.
ImageStamp FileStamp(const CPEFile& file);
bool SameStamp(const ImageStamp& a, const ImageStamp& b);
