#include <vector>

#include "hooks/pe_file_reading.h"

namespace {

const DWORD kEntryBytes = 5;
// A relocated word may begin up to three bytes before the entry bytes; the
// work area spans [rva - 3, rva + 8).
const DWORD kLead = 3;
const DWORD kAreaBytes = kLead + kEntryBytes + 3;

}  // namespace

int ApplyEntryRelocations(CPEFile& file, DWORD rva, BYTE bytes[5], DWORD delta) {
  const IMAGE_DATA_DIRECTORY directory = file.m_BaseRelocationDirectory;
  if (delta == 0 || directory.VirtualAddress == 0 || directory.Size == 0) return 1;
  DWORD size = directory.Size;
  const BYTE* table = ReadBytesAtRva(file, directory.VirtualAddress, &size);
  if (!table) return 0;

  // The relocated words that touch the entry bytes, in the order the loader
  // applies them (a word listed twice is moved twice).
  std::vector<DWORD> words;
  const unsigned long long first = rva, last = first + kEntryBytes;
  for (DWORD block = 0; size - block >= 8;) {
    DWORD page = table[block] | table[block + 1] << 8 | table[block + 2] << 16 | static_cast<DWORD>(table[block + 3]) << 24;
    DWORD blockSize = table[block + 4] | table[block + 5] << 8 | table[block + 6] << 16 |
                      static_cast<DWORD>(table[block + 7]) << 24;
    if (blockSize < 8) break;  // the loader stops at a block it cannot walk
    DWORD end = blockSize > size - block ? size : block + blockSize;
    for (DWORD entry = block + 8; entry + 2 <= end; entry += 2) {
      WORD value = static_cast<WORD>(table[entry] | table[entry + 1] << 8);
      if ((value >> 12) != IMAGE_REL_BASED_HIGHLOW) continue;
      unsigned long long word = static_cast<DWORD>(page + (value & 0xFFF));
      if (word + 4 > first && word < last) words.push_back(static_cast<DWORD>(word));
    }
    if (end == size) break;
    block = end;
  }
  if (words.empty()) return 1;

  BYTE area[kAreaBytes] = {};
  bool known[kAreaBytes] = {};
  for (DWORD k = 0; k < kEntryBytes; ++k) {
    area[kLead + k] = bytes[k];
    known[kLead + k] = true;
  }
  for (DWORD word : words) {
    DWORD at = word + kLead - rva;
    for (DWORD k = at; k < at + 4; ++k) {
      if (known[k]) continue;
      // A byte outside the entry bytes comes from the file at its own RVA.
      DWORD one = 1;
      const BYTE* p = ReadBytesAtRva(file, rva - kLead + k, &one);
      if (!p || one != 1) return 0;
      area[k] = *p;
      known[k] = true;
    }
    DWORD value = area[at] | area[at + 1] << 8 | area[at + 2] << 16 | static_cast<DWORD>(area[at + 3]) << 24;
    value += delta;
    for (DWORD k = 0; k < 4; ++k) area[at + k] = static_cast<BYTE>(value >> (8 * k));
  }
  for (DWORD k = 0; k < kEntryBytes; ++k) bytes[k] = area[kLead + k];
  return 1;
}
