#include "hooks/library_files.h"

#include "hooks/pe_file.h"
#include "platform/text.h"

namespace {

const DWORD kEntryBytes = 5;

// After CPEFile::Open failed: whether the path names no file at all.
bool NoFileAt(const char* path) {
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH)) return false;
  if (GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The bytes at the entry and their relocations: the five and the 27 after
// them where the file maps all 32, else the five alone.
void ReadEntrySpan(CPEFile& pe, ExportFacts* facts) {
  facts->bytesRead = ReadMappedBytes(pe, facts->rva, kEntryBytes, facts->bytes);
  if (!facts->bytesRead) return;
  const DWORD longest = EntryRelocations::kMaxBytes;
  if (ReadMappedBytes(pe, facts->rva, longest, facts->bytes)) {
    ReadEntryRelocations(pe, facts->rva, longest, &facts->relocations);
    if (facts->relocations.read) {
      facts->span = longest;
      return;
    }
  }
  ReadMappedBytes(pe, facts->rva, kEntryBytes, facts->bytes);
  facts->relocations = EntryRelocations{};
  ReadEntryRelocations(pe, facts->rva, kEntryBytes, &facts->relocations);
  facts->span = kEntryBytes;
}

}  // namespace

const ExportFacts* LibraryFile::Export(const char* name) const {
  for (const ExportFacts& facts : exports)
    if (facts.name == name) return &facts;
  return nullptr;
}

bool LibraryFile::ExportRva(const std::string& name, DWORD* rva) {
  auto known = rvas.find(name);
  if (known == rvas.end()) {
    DWORD found = 0;
    const bool exported = FindExportRva(*pe, name.c_str(), &found) != 0;
    known = rvas.emplace(name, std::make_pair(exported, found)).first;
  }
  *rva = known->second.second;
  return known->second.first;
}

LibraryFiles::LibraryFiles(const HookedExport* exports, size_t count) : exports_(exports), count_(count) {}

LibraryFile* LibraryFiles::Get(const char* path, const char* libraryFileName, const ImageStamp* loaded,
                               LibraryFileFailure* failure) {
  Entry* entry = nullptr;
  for (Entry& known : entries_)
    if (platform::AsciiEqualNoCase(known.path.c_str(), path)) entry = &known;
  if (entry && entry->usable && (!loaded || SameStamp(entry->file.stamp, *loaded))) return &entry->file;
  if (!entry) {
    entries_.push_back(Entry{path, false, kFileUnreadable, LibraryFile{}});
    entry = &entries_.back();
  }
  entry->file = LibraryFile{};
  entry->usable = Read(path, libraryFileName, &entry->file, &entry->failure);
  if (!entry->usable) *failure = entry->failure;
  return entry->usable ? &entry->file : nullptr;
}

bool LibraryFiles::Read(const char* path, const char* libraryFileName, LibraryFile* file,
                        LibraryFileFailure* failure) const {
  auto pe = std::make_unique<CPEFile>(path);
  if (!pe->Open()) {
    *failure = NoFileAt(path) ? kFileMissing : kFileUnreadable;
    return false;
  }
  file->stamp = FileStamp(*pe);
  file->imageBase = pe->m_ullImageBase;
  file->sections.assign(pe->m_pSectionHeaders.get(), pe->m_pSectionHeaders.get() + pe->m_wNumberOfSections);
  for (size_t k = 0; k < count_; ++k) {
    if (!platform::AsciiEqualNoCase(exports_[k].libraryFileName, libraryFileName)) continue;
    ExportFacts facts = {};
    facts.name = exports_[k].exportName;
    facts.found = FindExportRva(*pe, facts.name.c_str(), &facts.rva) != 0;
    if (facts.found) ReadEntrySpan(*pe, &facts);
    file->exports.push_back(facts);
  }
  file->pe = std::move(pe);
  return true;
}
