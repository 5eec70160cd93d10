#include <cstdint>

#include "hooks/loaded_image.h"
#include "hooks/pe_layout.h"
#include "platform/remote_process.h"

namespace {

const DWORD kDosHeaderBytes = 0x40;
// "PE\0\0", the file header and the optional header up to its CheckSum.
const DWORD kNtHeaderBytes = kOptionalHeaderStart + kCheckSumAt + 4;

bool ReadExactly(HANDLE process, uint64_t address, uint64_t end, BYTE* bytes, DWORD count) {
  return address < end && end - address >= count && platform::ReadRemote(process, address, bytes, count);
}

}  // namespace

bool ReadLoadedImageStamp(HANDLE process, uint64_t base, uint64_t addressSpaceEnd, ImageStamp* stamp) {
  BYTE dos[kDosHeaderBytes];
  if (!ReadExactly(process, base, addressSpaceEnd, dos, sizeof dos) || ReadLe16(dos) != IMAGE_DOS_SIGNATURE)
    return false;
  BYTE nt[kNtHeaderBytes];
  const uint64_t at = base + ReadLe32(dos + kOffsetOfNtHeaderOffset);
  if (!ReadExactly(process, at, addressSpaceEnd, nt, sizeof nt) || ReadLe32(nt) != IMAGE_NT_SIGNATURE) return false;
  stamp->timeDateStamp = ReadLe32(nt + kTimeDateStampAt);
  stamp->magic = ReadLe16(nt + kOptionalHeaderStart + kMagicAt);
  stamp->sizeOfImage = ReadLe32(nt + kOptionalHeaderStart + kSizeOfImageAt);
  stamp->checkSum = ReadLe32(nt + kOptionalHeaderStart + kCheckSumAt);
  return true;
}

ImageStamp FileStamp(const CPEFile& file) {
  return ImageStamp{file.m_dwTimeDateStamp, file.m_dwSizeOfImage, file.m_dwCheckSum, file.m_wMagic};
}

bool SameStamp(const ImageStamp& a, const ImageStamp& b) {
  return a.timeDateStamp == b.timeDateStamp && a.sizeOfImage == b.sizeOfImage && a.checkSum == b.checkSum &&
         a.magic == b.magic;
}
