#include <cstring>

#include "hooks/export_directory.h"
#include "hooks/pe_file_reading.h"

int FindExportRva(CPEFile& file, const char* exportName, DWORD* rva) {
  const IMAGE_DATA_DIRECTORY entry = file.m_ExportDirectory;
  if (entry.VirtualAddress == 0 || entry.Size < ExportDirectory::kHeaderBytes) return 0;
  const BYTE* bytes = ReadMappedBlock(file, entry.VirtualAddress, entry.Size);
  if (!bytes) return 0;
  ExportDirectory directory;
  if (!directory.Open(bytes, entry.Size, entry.VirtualAddress)) return 0;

  const size_t length = std::strlen(exportName);
  for (DWORD index = 0; index < directory.NameCount(); ++index) {
    DWORD nameRva = 0;
    // A table that runs out of the directory ends the search.
    if (!directory.NameRva(index, &nameRva)) return 0;
    if (!directory.NameIs(nameRva, exportName, length)) continue;
    DWORD function = 0;
    if (!directory.FunctionOf(index, &function) || function == 0) return 0;
    if (directory.Inside(function)) return 0;
    *rva = function;
    return 1;
  }
  return 0;
}
