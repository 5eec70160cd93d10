// What the hook check needs of each library file, read once per run for
// each file: the header values a loaded image is compared with, ImageBase,
// the section table, and for every export checked in that library its RVA,
// the five bytes at its entry and the relocations that touch them.
//
// Files are known by path. What was read of a file stands for a loaded
// image only when their header values agree; a file that differs is read
// again, since it may have been replaced on disk meanwhile.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "hooks/loaded_image.h"
#include "hooks/pe_file_reading.h"
#include "platform/win32.h"

// One export the checks ask for, and the file name of its library.
struct HookedExport {
  const char* exportName;
  const char* libraryFileName;
};

struct ExportFacts {
  std::string name;
  bool found;      // exported under that name, and not forwarded
  DWORD rva;
  bool bytesRead;  // all five bytes at the entry were read
  BYTE bytes[5];
  EntryRelocations relocations;
};

struct LibraryFile {
  ImageStamp stamp;
  ULONGLONG imageBase;
  std::vector<IMAGE_SECTION_HEADER> sections;
  std::vector<ExportFacts> exports;
  // nullptr for a name the checks do not ask for.
  const ExportFacts* Export(const char* name) const;
};

class LibraryFiles {
 public:
  // `exports` (which must outlive this object): every export a check may ask for.
  LibraryFiles(const HookedExport* exports, size_t count);

  // The library file at `path` (whose file name is `libraryFileName`): as
  // read earlier in this run when that agrees with `loaded` (or when there
  // is no loaded image to compare with), else as read now. nullptr when it
  // cannot be opened or is not a PE image.
  const LibraryFile* Get(const char* path, const char* libraryFileName, const ImageStamp* loaded);

 private:
  struct Entry {
    std::string path;
    bool usable;
    LibraryFile file;
  };
  bool Read(const char* path, const char* libraryFileName, LibraryFile* file) const;

  const HookedExport* exports_;
  size_t count_;
  std::deque<Entry> entries_;  // a deque: what Get returned stays where it is
};
