#include "hooks/pe_file.h"

#include <cstring>
#include <new>
#include <utility>

#include "hooks/pe_layout.h"

namespace {

// Where the two layouts differ: ImageBase, and the data directories.
const DWORD kPe32ImageBaseAt = 28;
const DWORD kPe32PlusImageBaseAt = 24;
const DWORD kPe32DirectoriesAt = 96;
const DWORD kPe32PlusDirectoriesAt = 112;

// Reads a field of the optional header only when the header holds all of it.
void ReadField(const BYTE* header, DWORD headerSize, DWORD at, WORD* value) {
  if (at + 2 <= headerSize) *value = ReadLe16(header + at);
}
void ReadField(const BYTE* header, DWORD headerSize, DWORD at, DWORD* value) {
  if (at + 4 <= headerSize) *value = ReadLe32(header + at);
}
void ReadField(const BYTE* header, DWORD headerSize, DWORD at, ULONGLONG* value) {
  if (at + 8 <= headerSize) *value = ReadLe64(header + at);
}
void ReadDirectory(const BYTE* header, DWORD headerSize, DWORD at, IMAGE_DATA_DIRECTORY* directory) {
  if (at + 8 > headerSize) return;
  directory->VirtualAddress = ReadLe32(header + at);
  directory->Size = ReadLe32(header + at + 4);
}

}  // namespace

CPEFile::CPEFile(const char* fileName)
    : m_dwWindowOffset(0),
      m_dwWindowLength(0),
      m_dwNtHeaderOffset(0),
      m_wNumberOfSections(0),
      m_wSizeOfOptionalHeader(0),
      m_wCharacteristics(0),
      m_wMagic(0),
      m_dwTimeDateStamp(0),
      m_dwAddressOfEntryPoint(0),
      m_dwImageBase(0),
      m_ullImageBase(0),
      m_dwSizeOfImage(0),
      m_dwCheckSum(0),
      m_dwFileAlignment(0),
      m_ExportDirectory{},
      m_ImportDirectory{},
      m_ResourceDirectory{},
      m_BaseRelocationDirectory{} {
  size_t length = std::strlen(fileName) + 1;
  m_pszFileName.reset(new char[length]);
  std::memcpy(m_pszFileName.get(), fileName, length);
}

CPEFile::~CPEFile() = default;

int CPEFile::Open() {
  if (!m_pszFileName[0]) return 0;
  // Others may hold a system library open for writing, or renaming.
  m_hFile.Reset(CreateFileA(m_pszFileName.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  if (!m_hFile) return 0;
  if (!ParseHeaders()) {
    m_hFile.Reset();
    return 0;
  }
  return 1;
}

const BYTE* CPEFile::GetHeaderBytes(DWORD offset, DWORD length) {
  if (!m_pHeaderWindow) {
    m_pHeaderWindow.reset(new (std::nothrow) BYTE[kHeaderWindowBytes]);
    if (!m_pHeaderWindow) return nullptr;
  }
  // 64-bit sums: a request that wraps around must not look covered.
  const unsigned long long end = static_cast<unsigned long long>(offset) + length;
  if (offset >= m_dwWindowOffset && end <= static_cast<unsigned long long>(m_dwWindowOffset) + m_dwWindowLength)
    return m_pHeaderWindow.get() + (offset - m_dwWindowOffset);

  // Refill from `offset`. A failed move must not leave bytes of another
  // position standing for those at `offset`.
  m_dwWindowLength = 0;
  LONG high = 0;
  DWORD moved = SetFilePointer(m_hFile.Get(), static_cast<LONG>(offset), &high, FILE_BEGIN);
  if (moved == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return nullptr;
  DWORD read = 0;
  if (!ReadFile(m_hFile.Get(), m_pHeaderWindow.get(), kHeaderWindowBytes, &read, nullptr)) return nullptr;
  m_dwWindowOffset = offset;
  m_dwWindowLength = read;
  // Bytes past the end of the file, or past the window, were never read.
  if (length > read) return nullptr;
  return m_pHeaderWindow.get();
}

int CPEFile::ParseHeaders() {
  const BYTE* p = GetHeaderBytes(0, 2);
  if (!p || ReadLe16(p) != IMAGE_DOS_SIGNATURE) return 0;
  p = GetHeaderBytes(kOffsetOfNtHeaderOffset, 4);
  if (!p) return 0;
  m_dwNtHeaderOffset = ReadLe32(p);
  p = GetHeaderBytes(m_dwNtHeaderOffset, 4);
  if (!p || ReadLe32(p) != IMAGE_NT_SIGNATURE) return 0;

  if (!(p = GetHeaderBytes(m_dwNtHeaderOffset + 6, 2))) return 0;
  m_wNumberOfSections = ReadLe16(p);
  if (!(p = GetHeaderBytes(m_dwNtHeaderOffset + kTimeDateStampAt, 4))) return 0;
  m_dwTimeDateStamp = ReadLe32(p);
  if (!(p = GetHeaderBytes(m_dwNtHeaderOffset + 20, 2))) return 0;
  m_wSizeOfOptionalHeader = ReadLe16(p);
  if (!(p = GetHeaderBytes(m_dwNtHeaderOffset + 22, 2))) return 0;
  m_wCharacteristics = ReadLe16(p);

  const unsigned long long optional = static_cast<unsigned long long>(m_dwNtHeaderOffset) + kOptionalHeaderStart;
  const unsigned long long table = optional + m_wSizeOfOptionalHeader;
  if (table + IMAGE_SIZEOF_SECTION_HEADER * static_cast<unsigned long long>(m_wNumberOfSections) > 0xFFFFFFFFull)
    return 0;

  p = GetHeaderBytes(static_cast<DWORD>(optional), m_wSizeOfOptionalHeader);
  if (!p) return 0;
  const DWORD size = m_wSizeOfOptionalHeader;
  ReadField(p, size, kMagicAt, &m_wMagic);
  const bool plus = m_wMagic == kMagicPe32Plus;
  if (size >= 2 && m_wMagic != kMagicPe32 && !plus) return 0;
  ReadField(p, size, 16, &m_dwAddressOfEntryPoint);
  if (plus) {
    ReadField(p, size, kPe32PlusImageBaseAt, &m_ullImageBase);
  } else {
    ReadField(p, size, kPe32ImageBaseAt, &m_dwImageBase);
    m_ullImageBase = m_dwImageBase;
  }
  ReadField(p, size, kSizeOfImageAt, &m_dwSizeOfImage);
  ReadField(p, size, kCheckSumAt, &m_dwCheckSum);
  ReadField(p, size, kFileAlignmentAt, &m_dwFileAlignment);
  const DWORD directories = plus ? kPe32PlusDirectoriesAt : kPe32DirectoriesAt;
  ReadDirectory(p, size, directories + 8 * IMAGE_DIRECTORY_ENTRY_EXPORT, &m_ExportDirectory);
  ReadDirectory(p, size, directories + 8 * IMAGE_DIRECTORY_ENTRY_IMPORT, &m_ImportDirectory);
  ReadDirectory(p, size, directories + 8 * IMAGE_DIRECTORY_ENTRY_RESOURCE, &m_ResourceDirectory);
  ReadDirectory(p, size, directories + 8 * IMAGE_DIRECTORY_ENTRY_BASERELOC, &m_BaseRelocationDirectory);

  if (m_wNumberOfSections) {
    m_pSectionHeaders.reset(new (std::nothrow) IMAGE_SECTION_HEADER[m_wNumberOfSections]);
    if (!m_pSectionHeaders) return 0;
  }
  for (WORD index = 0; index < m_wNumberOfSections; ++index) {
    p = GetHeaderBytes(static_cast<DWORD>(table) + IMAGE_SIZEOF_SECTION_HEADER * index, IMAGE_SIZEOF_SECTION_HEADER);
    if (!p) return 0;
    std::memcpy(&m_pSectionHeaders[index], p, IMAGE_SIZEOF_SECTION_HEADER);
  }
  return 1;
}

int CPEFile::RvaToFileOffset(DWORD rva, DWORD* fileOffset) {
  if (!m_hFile || m_wNumberOfSections == 0) return 0;
  const IMAGE_SECTION_HEADER& first = m_pSectionHeaders[0];
  if (rva < first.VirtualAddress && rva < first.PointerToRawData) {
    *fileOffset = rva;
    return 1;
  }
  for (WORD index = 0; index < m_wNumberOfSections; ++index) {
    const IMAGE_SECTION_HEADER& section = m_pSectionHeaders[index];
    if (section.VirtualAddress <= rva && rva < section.VirtualAddress + section.Misc.VirtualSize) {
      DWORD delta = rva - section.VirtualAddress;
      if (delta > section.SizeOfRawData) return 0;
      *fileOffset = section.PointerToRawData + delta;
      return 1;
    }
  }
  return 0;
}

BYTE* CPEFile::Read(DWORD* size) {
  // A local block, not pages of its own: most reads are of five bytes.
  platform::UniqueLocal block(LocalAlloc(LMEM_FIXED, *size));
  if (!block) return nullptr;
  if (!ReadFile(m_hFile.Get(), block.Get(), *size, size, nullptr)) return nullptr;
  m_pReadBuffer = std::move(block);
  return static_cast<BYTE*>(m_pReadBuffer.Get());
}
