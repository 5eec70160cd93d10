// What the hook check needs of each library file, read once per run for
// each file: the header values a loaded image is compared with, ImageBase,
// the section table, and for every export checked in that library its RVA,
// the bytes at its entry and the relocations that touch them; the file
// stays open for the RVAs of other names, which the check compares with the
// loaded image's.
//
// Files are known by path. What was read of a file stands for a loaded
// image only when their header values agree; a file that differs is read
// again, since it may have been replaced on disk meanwhile.
#pragma once
#include <deque>
#include <map>
#include <memory>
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
  bool bytesRead;  // the five bytes at the entry were read as the loader maps them
  // How many bytes at the entry `bytes` and `relocations` hold: the five
  // and the 27 after them (EntryRelocations::kMaxBytes), or the five alone
  // where the longer span cannot be read or relocated.
  DWORD span;
  BYTE bytes[EntryRelocations::kMaxBytes];
  EntryRelocations relocations;
};

struct LibraryFile {
  ImageStamp stamp;
  ULONGLONG imageBase;
  std::vector<IMAGE_SECTION_HEADER> sections;
  std::vector<ExportFacts> exports;
  // nullptr for a name the checks do not ask for.
  const ExportFacts* Export(const char* name) const;
  // The RVA the file's export directory gives `name` (FindExportRva, asked
  // once per name); false when the name is absent or forwarded.
  bool ExportRva(const std::string& name, DWORD* rva);

  std::unique_ptr<CPEFile> pe;  // kept open for ExportRva
  std::map<std::string, std::pair<bool, DWORD>> rvas;
};

// Why a library file could not be used.
enum LibraryFileFailure {
  kFileMissing,     // no file at the path (renamed or deleted since it was loaded)
  kFileUnreadable,  // it cannot be opened, or is not a PE image
};

class LibraryFiles {
 public:
  // `exports` (which must outlive this object): every export a check may ask for.
  LibraryFiles(const HookedExport* exports, size_t count);

  // The library file at `path` (whose file name is `libraryFileName`): as
  // read earlier in this run when that agrees with `loaded` (or when there
  // is no loaded image to compare with), else as read now. nullptr, and
  // `failure` set, when it cannot be opened or is not a PE image.
  LibraryFile* Get(const char* path, const char* libraryFileName, const ImageStamp* loaded,
                   LibraryFileFailure* failure);

 private:
  struct Entry {
    std::string path;
    bool usable;
    LibraryFileFailure failure;
    LibraryFile file;
  };
  bool Read(const char* path, const char* libraryFileName, LibraryFile* file, LibraryFileFailure* failure) const;

  const HookedExport* exports_;
  size_t count_;
  std::deque<Entry> entries_;  // a deque: what Get returned stays where it is
};
