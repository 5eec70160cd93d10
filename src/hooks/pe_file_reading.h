// What the hook check reads from a library file through CPEFile: bytes as
// the loader maps them, an export's RVA by name, and the loader's
// relocations of the bytes of an entry.
#pragma once
#include <vector>

#include "hooks/pe_file.h"
#include "platform/win32.h"

// The bytes [rva, rva + count) as the loader maps the file: from the headers
// (below the first section's VirtualAddress and PointerToRawData) or from a
// section's raw data, and zeros past a section's raw data inside its
// VirtualSize. False when any of them lies outside the headers and every
// section's VirtualSize, or where loaders may map different bytes (raw data
// whose PointerToRawData is not a multiple of 512, or bytes between
// SizeOfRawData and SizeOfRawData rounded up to FileAlignment), or when the
// file cannot be read there; `bytes` is then not defined. A byte inside two
// sections belongs to the first in the table.
bool ReadMappedBytes(CPEFile& file, DWORD rva, DWORD count, BYTE* bytes);

// The same bytes in a new block that replaces the file's read buffer; null
// when ReadMappedBytes fails, and for more bytes than the file holds (a
// table of the file's own is never larger than the file).
const BYTE* ReadMappedBlock(CPEFile& file, DWORD rva, DWORD count);

// The RVA of the export named `exportName` (first name that matches, case
// sensitive), from the file's export directory. 0 when the name is absent,
// the export is forwarded, or the directory cannot be read; every table and
// name must lie inside the directory's bytes.
int FindExportRva(CPEFile& file, const char* exportName, DWORD* rva);

// The relocations of the file that touch a span of up to kMaxBytes bytes at
// an RVA, and the mapped bytes those words span beyond it: what relocating
// the span for any load address needs.
struct EntryRelocations {
  static const DWORD kMaxBytes = 32;
  // A relocated word may begin up to seven bytes before the span; the area
  // spans [rva - kLead, rva + kMaxBytes + 7).
  static const DWORD kLead = 7;
  static const DWORD kAreaBytes = kLead + kMaxBytes + 7;

  struct Word {
    DWORD at;        // the word's offset in the area
    DWORD bytes;     // 2 (HIGH, LOW, HIGHADJ), 4 (HIGHLOW) or 8 (DIR64)
    WORD type;       // the entry's type
    WORD parameter;  // HIGHADJ: the entry after it, the low half of the 32-bit value
  };

  // The relocations and every byte they span were read, and the loader's
  // way of applying each of them is known.
  bool read = false;
  DWORD count = 0;          // the span read
  std::vector<Word> words;  // in the loader's order
  BYTE area[kAreaBytes] = {};
  bool known[kAreaBytes] = {};
};

// Reads the relocations of the `count` bytes at `rva`. `read` stays false
// when count exceeds kMaxBytes, when the relocation table cannot be read or
// a block of it cannot be walked (a SizeOfBlock smaller than its header, odd,
// or running past the table), when an entry of a type this reader does not
// apply lies near the span, or when a byte a word spans cannot be read.
void ReadEntryRelocations(CPEFile& file, DWORD rva, DWORD count, EntryRelocations* relocations);

// Adds `delta` (loaded base minus ImageBase, modulo 2^64) to every relocated
// word that overlaps bytes[0..count), as the loader did in memory: HIGHLOW
// the low 32 bits, DIR64 all 64, HIGH and LOW the two 16-bit halves, HIGHADJ
// the high half of its 32-bit value rounded by the low half. `count` may be
// less than the span read (sums carry upward only). 0 when the bytes had to
// move and the relocations could not be read, or count exceeds the span read.
int ApplyEntryRelocations(const EntryRelocations& relocations, BYTE* bytes, DWORD count, ULONGLONG delta);
