#include <cstring>

#include "hooks/pe_file_reading.h"
#include "hooks/pe_layout.h"

namespace {

const DWORD kEntryBytes = EntryRelocations::kEntryBytes;
const DWORD kLead = EntryRelocations::kLead;
// IMAGE_REL_BASED_DIR64: the loader adds the whole 64-bit difference there.
const WORD kBasedDir64 = 10;

// The size of the word a relocation entry of `type` moves; 0 for a type
// the check does not follow.
DWORD WordBytes(WORD type) {
  if (type == IMAGE_REL_BASED_HIGHLOW) return 4;
  if (type == kBasedDir64) return 8;
  return 0;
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
  std::vector<EntryRelocations::Word>& words = relocations->words;
  const unsigned long long first = rva, last = first + kEntryBytes;
  for (DWORD block = 0; size - block >= 8;) {
    DWORD page = ReadLe32(table + block);
    DWORD blockSize = ReadLe32(table + block + 4);
    if (blockSize < 8) break;  // the loader stops at a block it cannot walk
    DWORD end = blockSize > size - block ? size : block + blockSize;
    for (DWORD entry = block + 8; entry + 2 <= end; entry += 2) {
      WORD value = ReadLe16(table + entry);
      DWORD bytes = WordBytes(static_cast<WORD>(value >> 12));
      if (!bytes) continue;
      unsigned long long word = static_cast<DWORD>(page + (value & 0xFFF));
      if (word + bytes > first && word < last)
        words.push_back({static_cast<DWORD>(word) + kLead - rva, bytes});
    }
    if (end == size) break;
    block = end;
  }

  // The file's bytes those words span beyond the entry bytes, each at its own RVA.
  for (const EntryRelocations::Word& word : words) {
    for (DWORD k = word.at; k < word.at + word.bytes; ++k) {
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

int ApplyEntryRelocations(const EntryRelocations& relocations, BYTE bytes[5], ULONGLONG delta) {
  if (delta == 0) return 1;
  if (!relocations.read) return 0;
  BYTE area[EntryRelocations::kAreaBytes];
  std::memcpy(area, relocations.area, sizeof area);
  std::memcpy(area + kLead, bytes, kEntryBytes);
  for (const EntryRelocations::Word& word : relocations.words) {
    // Both sizes wrap within their own width, as the loader's sums do.
    ULONGLONG value = (word.bytes == 8 ? ReadLe64(area + word.at) : ReadLe32(area + word.at)) + delta;
    for (DWORD k = 0; k < word.bytes; ++k) area[word.at + k] = static_cast<BYTE>(value >> (8 * k));
  }
  std::memcpy(bytes, area + kLead, kEntryBytes);
  return 1;
}
