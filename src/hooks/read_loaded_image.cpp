#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "hooks/export_directory.h"
#include "hooks/loaded_image.h"
#include "hooks/pe_layout.h"
#include "platform/remote_process.h"

namespace {

const DWORD kDosHeaderBytes = 0x40;
// From "PE\0\0": NumberOfSections and SizeOfOptionalHeader of the file header.
const DWORD kNumberOfSectionsAt = 6;
const DWORD kSizeOfOptionalHeaderAt = 20;
// In the optional header: NumberOfRvaAndSizes and the export directory's
// entry, which stand 16 bytes further in PE32+ (its ImageBase and stack
// sizes are 64-bit).
const DWORD kRvaCountAtPe32 = 92;
const DWORD kRvaCountAtPe32Plus = 108;
const DWORD kExportEntryAtPe32 = 96;
const DWORD kExportEntryAtPe32Plus = 112;
// No system library's export directory comes near this; a larger one is
// no library's, and is not read.
const DWORD kMostExportDirectoryBytes = 8u << 20;

// The end of the image mapping at `base`, as the system shows it; 0 when
// the base holds none.
uint64_t ImageMappingEnd(HANDLE process, uint64_t base, uint64_t addressSpaceEnd) {
  uint64_t at = base;
  while (at < addressSpaceEnd) {
    platform::RemoteRegion region;
    if (!platform::QueryRemoteRegion(process, at, region)) break;
    if (region.type != MEM_IMAGE || region.allocationBase != base) break;
    if (region.end <= at) break;
    at = region.end;
  }
  return at > addressSpaceEnd ? addressSpaceEnd : at;
}

// Reads of the image, each inside [base, end).
class ImageReader {
 public:
  ImageReader(HANDLE process, uint64_t base, uint64_t end) : process_(process), base_(base), end_(end) {}

  bool Read(uint64_t rva, void* bytes, uint64_t count) const {
    return count <= end_ - base_ && rva <= end_ - base_ - count &&
           platform::ReadRemote(process_, base_ + rva, bytes, static_cast<size_t>(count));
  }

 private:
  HANDLE process_;
  uint64_t base_;
  uint64_t end_;
};

bool ReadExports(const ImageReader& image, DWORD rva, DWORD size, std::vector<NamedExport>* exports) {
  exports->clear();
  if (rva == 0 && size == 0) return true;
  if (size < ExportDirectory::kHeaderBytes || size > kMostExportDirectoryBytes) return false;
  std::vector<BYTE> bytes(size);
  if (!image.Read(rva, bytes.data(), size)) return false;
  ExportDirectory directory;
  if (!directory.Open(bytes.data(), bytes.size(), rva)) return false;
  // Each name takes four bytes of its table: a count the directory cannot hold is false.
  if (directory.NameCount() > size / 4) return false;
  exports->reserve(directory.NameCount());
  for (DWORD index = 0; index < directory.NameCount(); ++index) {
    DWORD nameRva = 0;
    NamedExport named;
    if (!directory.NameRva(index, &nameRva) || !directory.Name(nameRva, &named.name) ||
        !directory.FunctionOf(index, &named.rva))
      return false;
    named.forwarded = directory.Inside(named.rva);
    exports->push_back(std::move(named));
  }
  return true;
}

}  // namespace

const NamedExport* LoadedImage::Export(const char* name) const {
  for (const NamedExport& named : exports)
    if (named.name == name) return &named;
  return nullptr;
}

bool ReadLoadedImage(HANDLE process, uint64_t base, uint64_t addressSpaceEnd, WORD layout, LoadedImage* image) {
  if (base >= addressSpaceEnd) return false;
  const uint64_t end = ImageMappingEnd(process, base, addressSpaceEnd);
  if (end <= base) return false;
  const ImageReader reader(process, base, end);

  BYTE dos[kDosHeaderBytes];
  if (!reader.Read(0, dos, sizeof dos) || ReadLe16(dos) != IMAGE_DOS_SIGNATURE) return false;
  const uint64_t nt = ReadLe32(dos + kOffsetOfNtHeaderOffset);
  BYTE fileHeader[kOptionalHeaderStart];
  if (!reader.Read(nt, fileHeader, sizeof fileHeader) || ReadLe32(fileHeader) != IMAGE_NT_SIGNATURE) return false;
  const WORD sectionCount = ReadLe16(fileHeader + kNumberOfSectionsAt);
  const WORD optionalBytes = ReadLe16(fileHeader + kSizeOfOptionalHeaderAt);

  std::vector<BYTE> optional(optionalBytes);
  if (optionalBytes < kCheckSumAt + 4 || !reader.Read(nt + kOptionalHeaderStart, optional.data(), optionalBytes))
    return false;
  LoadedImage read;
  read.mappingEnd = end;
  read.stamp.timeDateStamp = ReadLe32(fileHeader + kTimeDateStampAt);
  read.stamp.magic = ReadLe16(optional.data() + kMagicAt);
  read.stamp.sizeOfImage = ReadLe32(optional.data() + kSizeOfImageAt);
  read.stamp.checkSum = ReadLe32(optional.data() + kCheckSumAt);

  std::vector<IMAGE_SECTION_HEADER> headers(sectionCount);
  if (sectionCount &&
      !reader.Read(nt + kOptionalHeaderStart + optionalBytes, headers.data(), sizeof(IMAGE_SECTION_HEADER) * sectionCount))
    return false;
  for (const IMAGE_SECTION_HEADER& header : headers) read.sections.push_back(LayoutOf(header));

  // The layout is the one the loader of the process's width maps; the
  // magic in memory may have been changed along with the other fields.
  const bool plus = layout == kMagicPe32Plus;
  const DWORD countAt = plus ? kRvaCountAtPe32Plus : kRvaCountAtPe32;
  const DWORD entryAt = plus ? kExportEntryAtPe32Plus : kExportEntryAtPe32;
  DWORD exportRva = 0, exportSize = 0;
  if (optionalBytes >= entryAt + 8 && ReadLe32(optional.data() + countAt) > IMAGE_DIRECTORY_ENTRY_EXPORT) {
    exportRva = ReadLe32(optional.data() + entryAt);
    exportSize = ReadLe32(optional.data() + entryAt + 4);
  }
  if (!ReadExports(reader, exportRva, exportSize, &read.exports)) return false;
  *image = std::move(read);
  return true;
}

ImageStamp FileStamp(const CPEFile& file) {
  return ImageStamp{file.m_dwTimeDateStamp, file.m_dwSizeOfImage, file.m_dwCheckSum, file.m_wMagic};
}

bool SameStamp(const ImageStamp& a, const ImageStamp& b) {
  return a.timeDateStamp == b.timeDateStamp && a.sizeOfImage == b.sizeOfImage && a.checkSum == b.checkSum &&
         a.magic == b.magic;
}

SectionLayout LayoutOf(const IMAGE_SECTION_HEADER& section) {
  return SectionLayout{section.VirtualAddress, section.Misc.VirtualSize, section.Characteristics};
}
