// What the loader left at a module's base in another process: its header
// values, its section table and its export directory, the evidence that a
// library file on disk is the image mapped there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hooks/pe_file.h"
#include "platform/win32.h"

// The values that tell one build of a library from another, and its kind:
// the optional header's magic (PE32 or PE32+), since the file's other
// fields are read in the layout it names.
struct ImageStamp {
  DWORD timeDateStamp;
  DWORD sizeOfImage;
  DWORD checkSum;
  WORD magic;
};

// What of a section the loader lays out by: where, how large, how mapped.
struct SectionLayout {
  DWORD virtualAddress;
  DWORD virtualSize;
  DWORD characteristics;
  bool operator==(const SectionLayout& other) const {
    return virtualAddress == other.virtualAddress && virtualSize == other.virtualSize &&
           characteristics == other.characteristics;
  }
};

// One name of an export directory and the function it names.
struct NamedExport {
  std::string name;
  DWORD rva;
  bool forwarded;  // the function entry is text inside the directory
};

struct LoadedImage {
  ImageStamp stamp;
  // Where the system shows the image mapped at the base to end: the last
  // MEM_IMAGE region, in one run from the base, whose allocation is that base.
  uint64_t mappingEnd;
  std::vector<SectionLayout> sections;
  // The directory's names in its own order; empty when it has none.
  std::vector<NamedExport> exports;
  // nullptr when the directory does not hold the name.
  const NamedExport* Export(const char* name) const;
};

// Reads the image at `base` in `process` (PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ) with ReadProcessMemory alone, so no page's protection
// changes. Every read lies inside the image mapping the system shows at the
// base and below `addressSpaceEnd`: "MZ", e_lfanew, "PE\0\0", the file
// header, the optional header, the section table, and the export directory
// with its tables and names, all of which must lie inside the directory.
// The optional header is read in `layout` (kMagicPe32 or kMagicPe32Plus),
// the kind of image the process's width loads. False when the base holds
// no image mapping, a signature is missing, or any of it cannot be read.
bool ReadLoadedImage(HANDLE process, uint64_t base, uint64_t addressSpaceEnd, WORD layout, LoadedImage* image);

// The four values as the open file records them.
ImageStamp FileStamp(const CPEFile& file);
bool SameStamp(const ImageStamp& a, const ImageStamp& b);
SectionLayout LayoutOf(const IMAGE_SECTION_HEADER& section);
