// Reader of PE image files on disk, without loading them: the two
// signatures, a few header values of either kind of image (PE32, or the
// PE32+ of 64-bit Windows), the section table, RVA to file offset mapping
// and reads from a position the caller sets. Paths are ANSI.
#pragma once
#include <memory>

#include "platform/owner.h"
#include "platform/win32.h"

class CPEFile {
 public:
  explicit CPEFile(const char* fileName);
  virtual ~CPEFile();
  CPEFile(const CPEFile&) = delete;
  CPEFile& operator=(const CPEFile&) = delete;

  // Opens the file read-only and parses its headers; 1 on success. An
  // optional header whose magic is neither PE32's nor PE32+'s fails: no
  // loader maps such an image, and its fields stand nowhere known.
  int Open();
  // 1 and *fileOffset set when the RVA lies in the headers or in a section's
  // file data (up to and including SizeOfRawData); 0, *fileOffset unchanged,
  // otherwise. A file position only: what the loader maps at an RVA is what
  // ReadMappedBytes gives (zeros past the raw data).
  int RvaToFileOffset(DWORD rva, DWORD* fileOffset);
  // Reads *size bytes from the file's current position into a new block that
  // replaces the previous one; *size becomes the count read. Null on failure,
  // the previous block kept.
  BYTE* Read(DWORD* size);

  static const DWORD kHeaderWindowBytes = 4096;

 private:
  std::unique_ptr<char[]> m_pszFileName;

 public:
  // The open file (no handle while not open); callers position it with
  // SetFilePointer before Read.
  platform::UniqueHandle m_hFile;
  // The last block Read returned; a caller may release it early with Reset.
  platform::UniqueLocal m_pReadBuffer;

 private:
  std::unique_ptr<BYTE[]> m_pHeaderWindow;
  DWORD m_dwWindowOffset;
  DWORD m_dwWindowLength;

 public:
  // Valid after a successful Open. A field that lies beyond the optional
  // header's size stays 0; the fields that follow the magic are read in the
  // layout it names.
  DWORD m_dwNtHeaderOffset;
  WORD m_wNumberOfSections;
  WORD m_wSizeOfOptionalHeader;
  WORD m_wCharacteristics;
  // kMagicPe32 (0x10B) or kMagicPe32Plus (0x20B); 0 when the optional
  // header is too short to hold it.
  WORD m_wMagic;
  // TimeDateStamp, SizeOfImage, CheckSum and the magic: what tells this
  // file from another build of it, compared with a loaded image's headers.
  DWORD m_dwTimeDateStamp;
  DWORD m_dwAddressOfEntryPoint;
  // A PE32 file's ImageBase; 0 in a PE32+ file, whose ImageBase needs 64
  // bits. m_ullImageBase holds the ImageBase of either kind.
  DWORD m_dwImageBase;
  ULONGLONG m_ullImageBase;
  DWORD m_dwSizeOfImage;
  DWORD m_dwCheckSum;
  // Where the loader takes a section's raw data from and how much of it
  // (see ReadMappedBytes); at the same place in both layouts.
  DWORD m_dwFileAlignment;
  std::unique_ptr<IMAGE_SECTION_HEADER[]> m_pSectionHeaders;
  IMAGE_DATA_DIRECTORY m_ExportDirectory;
  IMAGE_DATA_DIRECTORY m_ImportDirectory;
  IMAGE_DATA_DIRECTORY m_ResourceDirectory;
  // Data directory 5, for relocating bytes read from the file.
  IMAGE_DATA_DIRECTORY m_BaseRelocationDirectory;

 private:
  int ParseHeaders();
  // File bytes [offset, offset + length) through the header window; null
  // unless all of them were actually read.
  const BYTE* GetHeaderBytes(DWORD offset, DWORD length);
};
