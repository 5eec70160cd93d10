// Where the PE headers keep what both the file reader and the reader of a
// loaded image look at, in both kinds of image (PE32 and PE32+), and
// little-endian field reads.
#pragma once
#include "platform/win32.h"

// File offset (or offset from a loaded image's base) of e_lfanew, which
// gives the offset of "PE\0\0".
const DWORD kOffsetOfNtHeaderOffset = 0x3C;
// From "PE\0\0": the file header's TimeDateStamp, and the optional header.
const DWORD kTimeDateStampAt = 8;
const DWORD kOptionalHeaderStart = 24;
// In the optional header: its magic, which tells the two layouts apart,
// and values that stand at the same place in both.
const DWORD kMagicAt = 0;
const WORD kMagicPe32 = 0x10B;
const WORD kMagicPe32Plus = 0x20B;
const DWORD kFileAlignmentAt = 36;
const DWORD kSizeOfImageAt = 56;
const DWORD kCheckSumAt = 64;

inline WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD ReadLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
inline ULONGLONG ReadLe64(const BYTE* p) { return ReadLe32(p) | static_cast<ULONGLONG>(ReadLe32(p + 4)) << 32; }
