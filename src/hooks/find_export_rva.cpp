#include <cstring>

#include "hooks/pe_file_reading.h"

namespace {

const DWORD kExportDirectoryBytes = 40;

// The export directory as read; RVAs inside it resolve to its bytes.
class ExportBytes {
 public:
  ExportBytes(const BYTE* bytes, DWORD size, DWORD rva) : bytes_(bytes), size_(size), rva_(rva) {}

  const BYTE* At(DWORD rva, DWORD length) const {
    if (rva < rva_) return nullptr;
    unsigned long long offset = rva - rva_;
    if (offset + length > size_) return nullptr;
    return bytes_ + offset;
  }
  bool Dword(DWORD rva, DWORD* value) const {
    const BYTE* p = At(rva, 4);
    if (!p) return false;
    *value = static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
             static_cast<DWORD>(p[3]) << 24;
    return true;
  }
  bool Word(DWORD rva, WORD* value) const {
    const BYTE* p = At(rva, 2);
    if (!p) return false;
    *value = static_cast<WORD>(p[0] | p[1] << 8);
    return true;
  }
  // True when a terminated name equal to `name` starts at `rva`.
  bool NameIs(DWORD rva, const char* name, size_t length) const {
    const BYTE* p = At(rva, static_cast<DWORD>(length + 1));
    return p && std::memcmp(p, name, length) == 0 && p[length] == 0;
  }

 private:
  const BYTE* bytes_;
  DWORD size_;
  DWORD rva_;
};

}  // namespace

int FindExportRva(CPEFile& file, const char* exportName, DWORD* rva) {
  const IMAGE_DATA_DIRECTORY directory = file.m_ExportDirectory;
  if (directory.VirtualAddress == 0 || directory.Size < kExportDirectoryBytes) return 0;
  const BYTE* bytes = ReadMappedBlock(file, directory.VirtualAddress, directory.Size);
  if (!bytes) return 0;
  ExportBytes exports(bytes, directory.Size, directory.VirtualAddress);

  DWORD functionCount = 0, nameCount = 0, functions = 0, names = 0, ordinals = 0;
  const DWORD at = directory.VirtualAddress;
  if (!exports.Dword(at + 20, &functionCount) || !exports.Dword(at + 24, &nameCount) ||
      !exports.Dword(at + 28, &functions) || !exports.Dword(at + 32, &names) || !exports.Dword(at + 36, &ordinals))
    return 0;

  const size_t length = std::strlen(exportName);
  for (DWORD index = 0; index < nameCount; ++index) {
    DWORD nameRva = 0;
    // A table that runs out of the directory ends the search.
    if (!exports.Dword(names + 4 * index, &nameRva)) return 0;
    if (!exports.NameIs(nameRva, exportName, length)) continue;
    WORD ordinal = 0;
    DWORD function = 0;
    if (!exports.Word(ordinals + 2 * index, &ordinal) || ordinal >= functionCount) return 0;
    if (!exports.Dword(functions + 4 * ordinal, &function) || function == 0) return 0;
    // A function entry inside the directory is a forwarder's text.
    if (function >= directory.VirtualAddress && function - directory.VirtualAddress < directory.Size) return 0;
    *rva = function;
    return 1;
  }
  return 0;
}
