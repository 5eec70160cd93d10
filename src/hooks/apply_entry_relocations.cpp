#include <cstring>

#include "hooks/pe_file_reading.h"
#include "hooks/pe_layout.h"

namespace {

const DWORD kLead = EntryRelocations::kLead;
const DWORD kBlockHeaderBytes = 8;
// Entry types (the high four bits of an entry).
const WORD kBasedAbsolute = 0;
const WORD kBasedHigh = 1;
const WORD kBasedLow = 2;
const WORD kBasedHighLow = 3;
const WORD kBasedHighAdj = 4;
const WORD kBasedDir64 = 10;
// How far before the span a word of a type this reader does not apply may
// begin and still reach it: the widest such word is a 16-byte bundle.
const DWORD kUnknownWordReach = 16;

// The size of the word an entry of `type` moves; 0 for a type not applied here.
DWORD WordBytes(WORD type) {
  switch (type) {
    case kBasedHigh:
    case kBasedLow:
    case kBasedHighAdj:
      return 2;
    case kBasedHighLow:
      return 4;
    case kBasedDir64:
      return 8;
    default:
      return 0;
  }
}

// The relocated words of the table that touch [first, last), in the order
// the loader applies them (a word listed twice is moved twice). False when
// a block cannot be walked, a HIGHADJ entry lacks its parameter, or an entry
// of an unknown type may reach the span.
bool FindWords(const BYTE* table, DWORD size, unsigned long long first, unsigned long long last,
               std::vector<EntryRelocations::Word>* words) {
  for (DWORD block = 0; block < size;) {
    // The loader walks block by block: a size it cannot follow leaves no way
    // to tell entries from the headers of later blocks.
    if (size - block < kBlockHeaderBytes) return false;
    const DWORD page = ReadLe32(table + block);
    const DWORD blockSize = ReadLe32(table + block + 4);
    if (blockSize < kBlockHeaderBytes || blockSize % 2 || blockSize > size - block) return false;
    const DWORD end = block + blockSize;
    for (DWORD entry = block + kBlockHeaderBytes; entry < end; entry += 2) {
      const WORD value = ReadLe16(table + entry);
      const WORD type = static_cast<WORD>(value >> 12);
      if (type == kBasedAbsolute) continue;
      WORD parameter = 0;
      if (type == kBasedHighAdj) {
        // Its parameter is the next entry, whatever that entry's type bits say.
        if (end - entry < 4) return false;
        entry += 2;
        parameter = ReadLe16(table + entry);
      }
      const unsigned long long word = static_cast<DWORD>(page + (value & 0xFFF));
      const DWORD bytes = WordBytes(type);
      if (!bytes) {
        if (word + kUnknownWordReach > first && word < last) return false;
        continue;
      }
      if (word + bytes > first && word < last)
        words->push_back({static_cast<DWORD>(word + kLead - first), bytes, type, parameter});
    }
    block = end;
  }
  return true;
}

void AddDelta(const EntryRelocations::Word& word, ULONGLONG delta, BYTE* area) {
  BYTE* at = area + word.at;
  ULONGLONG value = 0;
  switch (word.type) {
    case kBasedHigh:
      value = ReadLe16(at) + (delta >> 16);
      break;
    case kBasedLow:
      value = ReadLe16(at) + delta;
      break;
    case kBasedHighAdj: {
      // The 32-bit value is the high half here plus the sign-extended low
      // half; the new high half is rounded so that adding the low half back
      // gives the moved value.
      DWORD full = (static_cast<DWORD>(ReadLe16(at)) << 16) +
                   static_cast<DWORD>(static_cast<int>(static_cast<short>(word.parameter)));
      value = (full + static_cast<DWORD>(delta) + 0x8000u) >> 16;
      break;
    }
    case kBasedHighLow:
      value = ReadLe32(at) + delta;
      break;
    default:
      value = ReadLe64(at) + delta;
      break;
  }
  // Each word wraps within its own width, as the loader's sums do.
  for (DWORD k = 0; k < word.bytes; ++k) at[k] = static_cast<BYTE>(value >> (8 * k));
}

}  // namespace

void ReadEntryRelocations(CPEFile& file, DWORD rva, DWORD count, EntryRelocations* relocations) {
  *relocations = EntryRelocations{};
  if (count > EntryRelocations::kMaxBytes) return;
  relocations->count = count;
  const IMAGE_DATA_DIRECTORY directory = file.m_BaseRelocationDirectory;
  if (directory.VirtualAddress == 0 || directory.Size == 0) {
    relocations->read = true;
    return;
  }
  const BYTE* table = ReadMappedBlock(file, directory.VirtualAddress, directory.Size);
  if (!table) return;
  std::vector<EntryRelocations::Word> words;
  if (!FindWords(table, directory.Size, rva, static_cast<unsigned long long>(rva) + count, &words)) return;

  // The mapped bytes those words span beyond the span, each at its own RVA.
  for (const EntryRelocations::Word& word : words) {
    for (DWORD k = word.at; k < word.at + word.bytes; ++k) {
      if ((k >= kLead && k < kLead + count) || relocations->known[k]) continue;
      if (!ReadMappedBytes(file, rva - kLead + k, 1, &relocations->area[k])) return;
      relocations->known[k] = true;
    }
  }
  relocations->words = std::move(words);
  relocations->read = true;
}

int ApplyEntryRelocations(const EntryRelocations& relocations, BYTE* bytes, DWORD count, ULONGLONG delta) {
  if (delta == 0) return 1;
  if (!relocations.read || count > relocations.count) return 0;
  BYTE area[EntryRelocations::kAreaBytes];
  std::memcpy(area, relocations.area, sizeof area);
  std::memcpy(area + kLead, bytes, count);
  for (const EntryRelocations::Word& word : relocations.words) AddDelta(word, delta, area);
  std::memcpy(bytes, area + kLead, count);
  return 1;
}
