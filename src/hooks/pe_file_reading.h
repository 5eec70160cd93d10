// What the hook check reads from a library file through CPEFile: bytes at an
// RVA, an export's RVA by name, and the loader's relocations of entry bytes.
#pragma once
#include <vector>

#include "hooks/pe_file.h"
#include "platform/win32.h"

// Reads *size bytes at the file offset of `rva` into the file's read buffer;
// *size becomes the count read. Null when the RVA maps to no file offset or
// the file cannot be positioned or read.
BYTE* ReadBytesAtRva(CPEFile& file, DWORD rva, DWORD* size);

// The RVA of the export named `exportName` (first name that matches, case
// sensitive), from the file's export directory. 0 when the name is absent,
// the export is forwarded, or the directory cannot be read; every table and
// name must lie inside the directory's bytes.
int FindExportRva(CPEFile& file, const char* exportName, DWORD* rva);

// The relocations of the file that touch the five bytes at an RVA (HIGHLOW
// words of 4 bytes, DIR64 words of 8), and the file's bytes those words
// span beyond the five: what relocating the entry bytes for any load
// address needs.
struct EntryRelocations {
  // A relocated word may begin up to seven bytes before the entry bytes; the
  // area spans [rva - 7, rva + 12).
  static const DWORD kEntryBytes = 5;
  static const DWORD kLead = 7;
  static const DWORD kAreaBytes = kLead + kEntryBytes + 7;

  struct Word {
    DWORD at;     // the word's offset in the area
    DWORD bytes;  // 4 (HIGHLOW) or 8 (DIR64)
  };

  bool read = false;        // the relocations and every byte they span were read
  std::vector<Word> words;  // in the loader's order
  BYTE area[kAreaBytes] = {};
  bool known[kAreaBytes] = {};
};

// Reads the relocations of the entry bytes at `rva`; `read` stays false
// when the relocation table or a byte it spans cannot be read.
void ReadEntryRelocations(CPEFile& file, DWORD rva, EntryRelocations* relocations);

// Adds `delta` (loaded base minus ImageBase, modulo 2^64) to every relocated
// word that overlaps bytes[0..5), as the loader did in memory: a HIGHLOW
// word gets its low 32 bits, a DIR64 word all 64. 0 when the bytes had to
// move and the relocations could not be read.
int ApplyEntryRelocations(const EntryRelocations& relocations, BYTE bytes[5], ULONGLONG delta);
