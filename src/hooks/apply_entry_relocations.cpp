#include <cstring>

#include "hooks/pe_file_reading.h"

namespace {

const DWORD kEntryBytes = EntryRelocations::kEntryBytes;
const DWORD kLead = EntryRelocations::kLead;

DWORD Le32(const BYTE* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24;
}

}  // namespace

void ReadEntryRelocations(CPEFile& file, DWORD rva, EntryRelocations* relocations) {
  *relocations = EntryRelocations{};
  const IMAGE_DATA_DIRECTORY directory = file.m_BaseRelocationDirectory;
  if (directory.VirtualAddress == 0 || directory.Size == 0) {
    relocations->read = true;
    return;
  }
  DWORD size = directory.Size;
  const BYTE* table = ReadBytesAtRva(file, directory.VirtualAddress, &size);
  if (!table) return;

  // The relocated words that touch the entry bytes, in the order the loader
  // applies them (a word listed twice is moved twice).
  std::vector<DWORD>& words = relocations->words;
  const unsigned long long first = rva, last = first + kEntryBytes;
  for (DWORD block = 0; size - block >= 8;) {
    DWORD page = Le32(table + block);
    DWORD blockSize = Le32(table + block + 4);
    if (blockSize < 8) break;  // the loader stops at a block it cannot walk
    DWORD end = blockSize > size - block ? size : block + blockSize;
    for (DWORD entry = block + 8; entry + 2 <= end; entry += 2) {
      WORD value = static_cast<WORD>(table[entry] | table[entry + 1] << 8);
      if ((value >> 12) != IMAGE_REL_BASED_HIGHLOW) continue;
      unsigned long long word = static_cast<DWORD>(page + (value & 0xFFF));
      if (word + 4 > first && word < last) words.push_back(static_cast<DWORD>(word) + kLead - rva);
    }
    if (end == size) break;
    block = end;
  }

  // The file's bytes those words span beyond the entry bytes, each at its own RVA.
  for (DWORD at : words) {
    for (DWORD k = at; k < at + 4; ++k) {
      if ((k >= kLead && k < kLead + kEntryBytes) || relocations->known[k]) continue;
      DWORD one = 1;
      const BYTE* p = ReadBytesAtRva(file, rva - kLead + k, &one);
      if (!p || one != 1) {
        relocations->words.clear();
        return;
      }
      relocations->area[k] = *p;
      relocations->known[k] = true;
    }
  }
  relocations->read = true;
}

int ApplyEntryRelocations(const EntryRelocations& relocations, BYTE bytes[5], DWORD delta) {
  if (delta == 0) return 1;
  if (!relocations.read) return 0;
  BYTE area[EntryRelocations::kAreaBytes];
  std::memcpy(area, relocations.area, sizeof area);
  std::memcpy(area + kLead, bytes, kEntryBytes);
  for (DWORD at : relocations.words) {
    DWORD value = Le32(area + at) + delta;
    for (DWORD k = 0; k < 4; ++k) area[at + k] = static_cast<BYTE>(value >> (8 * k));
  }
  std::memcpy(bytes, area + kLead, kEntryBytes);
  return 1;
}
