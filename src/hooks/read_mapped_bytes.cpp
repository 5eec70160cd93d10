#include <utility>

#include "hooks/pe_file_reading.h"

namespace {

// Loaders take a section's raw data from PointerToRawData rounded down to
// this, and read SizeOfRawData rounded up to FileAlignment (at most 64 KB).
const DWORD kRawDataPointerUnit = 512;
const DWORD kLargestFileAlignment = 0x10000;

enum class Source { kUnmapped, kFile, kZeros };

// A run of mapped bytes of one source.
struct Run {
  Source source;
  DWORD fileOffset;  // kFile: where the run's first byte lies in the file
  unsigned long long length;
};

unsigned long long RoundUp(unsigned long long value, unsigned long long unit) {
  return (value + unit - 1) / unit * unit;
}

// The run that begins at `rva`: from the headers, from the raw data of the
// first section that holds it, or that section's zero fill.
Run RunAt(const CPEFile& file, unsigned long long rva) {
  const Run unmapped{Source::kUnmapped, 0, 0};
  if (!file.m_hFile || file.m_wNumberOfSections == 0) return unmapped;
  const IMAGE_SECTION_HEADER* sections = file.m_pSectionHeaders.get();
  const unsigned long long headersEnd = sections[0].VirtualAddress < sections[0].PointerToRawData
                                            ? sections[0].VirtualAddress
                                            : sections[0].PointerToRawData;
  if (rva < headersEnd) return Run{Source::kFile, static_cast<DWORD>(rva), headersEnd - rva};

  for (WORD index = 0; index < file.m_wNumberOfSections; ++index) {
    const IMAGE_SECTION_HEADER& section = sections[index];
    const unsigned long long start = section.VirtualAddress, end = start + section.Misc.VirtualSize;
    if (rva < start || rva >= end) continue;
    // A section earlier in the table that begins inside this one takes its bytes from there on.
    unsigned long long runEnd = end;
    for (WORD earlier = 0; earlier < index; ++earlier)
      if (sections[earlier].VirtualAddress > rva && sections[earlier].VirtualAddress < runEnd)
        runEnd = sections[earlier].VirtualAddress;

    const unsigned long long delta = rva - start, raw = section.SizeOfRawData;
    if (delta < raw) {
      if (section.PointerToRawData % kRawDataPointerUnit) return unmapped;
      const unsigned long long offset = section.PointerToRawData + delta;
      if (offset > 0xFFFFFFFFull) return unmapped;
      const unsigned long long length = raw - delta < runEnd - rva ? raw - delta : runEnd - rva;
      return Run{Source::kFile, static_cast<DWORD>(offset), length};
    }
    const DWORD alignment = file.m_dwFileAlignment;
    const bool powerOfTwo = alignment && !(alignment & (alignment - 1));
    if (delta < RoundUp(raw, powerOfTwo && alignment <= kLargestFileAlignment ? alignment : kLargestFileAlignment))
      return unmapped;
    return Run{Source::kZeros, 0, runEnd - rva};
  }
  return unmapped;
}

bool ReadFileBytes(CPEFile& file, DWORD offset, DWORD count, BYTE* bytes) {
  LONG high = 0;
  DWORD moved = SetFilePointer(file.m_hFile.Get(), static_cast<LONG>(offset), &high, FILE_BEGIN);
  if (moved == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  DWORD read = 0;
  return ReadFile(file.m_hFile.Get(), bytes, count, &read, nullptr) && read == count;
}

}  // namespace

bool ReadMappedBytes(CPEFile& file, DWORD rva, DWORD count, BYTE* bytes) {
  const unsigned long long end = static_cast<unsigned long long>(rva) + count;
  if (end > 0x100000000ull) return false;
  // Every byte mapped before any is read: a span the loader does not map is
  // not read at all, however large.
  for (unsigned long long at = rva; at < end;) {
    Run run = RunAt(file, at);
    if (run.source == Source::kUnmapped) return false;
    at += run.length;
  }
  for (unsigned long long at = rva; at < end;) {
    Run run = RunAt(file, at);
    const DWORD length = static_cast<DWORD>(run.length < end - at ? run.length : end - at);
    BYTE* to = bytes + (at - rva);
    if (run.source == Source::kZeros) {
      for (DWORD k = 0; k < length; ++k) to[k] = 0;
    } else if (!ReadFileBytes(file, run.fileOffset, length, to)) {
      return false;
    }
    at += length;
  }
  return true;
}

const BYTE* ReadMappedBlock(CPEFile& file, DWORD rva, DWORD count) {
  if (!file.m_hFile) return nullptr;
  DWORD fileSize = GetFileSize(file.m_hFile.Get(), nullptr);
  if (fileSize == INVALID_FILE_SIZE || count > fileSize) return nullptr;
  platform::UniqueLocal block(LocalAlloc(LMEM_FIXED, count ? count : 1));
  if (!block) return nullptr;
  if (!ReadMappedBytes(file, rva, count, static_cast<BYTE*>(block.Get()))) return nullptr;
  file.m_pReadBuffer = std::move(block);
  return static_cast<const BYTE*>(file.m_pReadBuffer.Get());
}
