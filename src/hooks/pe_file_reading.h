// What the hook check reads from a library file through CPEFile: bytes at an
// RVA, an export's RVA by name, and the loader's relocations of entry bytes.
#pragma once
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

// Adds `delta` (loaded base minus ImageBase) to every word that a HIGHLOW
// relocation of the file names and that overlaps bytes[0..5) at `rva`, as
// the loader did in memory. 0 when the relocations or a relocated word
// cannot be read from the file.
int ApplyEntryRelocations(CPEFile& file, DWORD rva, BYTE bytes[5], DWORD delta);
