#include "hooks/library_files.h"

#include <cstring>

#include "hooks/pe_file.h"
#include "platform/text.h"

namespace {
const DWORD kEntryBytes = 5;
}  // namespace

const ExportFacts* LibraryFile::Export(const char* name) const {
  for (const ExportFacts& facts : exports)
    if (facts.name == name) return &facts;
  return nullptr;
}

LibraryFiles::LibraryFiles(const HookedExport* exports, size_t count) : exports_(exports), count_(count) {}

const LibraryFile* LibraryFiles::Get(const char* path, const char* libraryFileName, const ImageStamp* loaded) {
  Entry* entry = nullptr;
  for (Entry& known : entries_)
    if (platform::AsciiEqualNoCase(known.path.c_str(), path)) entry = &known;
  if (entry && entry->usable && (!loaded || SameStamp(entry->file.stamp, *loaded))) return &entry->file;
  if (!entry) {
    entries_.push_back(Entry{path, false, LibraryFile{}});
    entry = &entries_.back();
  }
  entry->file = LibraryFile{};
  entry->usable = Read(path, libraryFileName, &entry->file);
  return entry->usable ? &entry->file : nullptr;
}

bool LibraryFiles::Read(const char* path, const char* libraryFileName, LibraryFile* file) const {
  CPEFile pe(path);
  if (!pe.Open()) return false;
  file->stamp = FileStamp(pe);
  file->imageBase = pe.m_ullImageBase;
  file->sections.assign(pe.m_pSectionHeaders.get(), pe.m_pSectionHeaders.get() + pe.m_wNumberOfSections);
  for (size_t k = 0; k < count_; ++k) {
    if (!platform::AsciiEqualNoCase(exports_[k].libraryFileName, libraryFileName)) continue;
    ExportFacts facts = {};
    facts.name = exports_[k].exportName;
    facts.found = FindExportRva(pe, facts.name.c_str(), &facts.rva) != 0;
    if (facts.found) {
      facts.bytesRead = ReadMappedBytes(pe, facts.rva, kEntryBytes, facts.bytes);
      ReadEntryRelocations(pe, facts.rva, kEntryBytes, &facts.relocations);
    }
    file->exports.push_back(facts);
  }
  return true;
}
