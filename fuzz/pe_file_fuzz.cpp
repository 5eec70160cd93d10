// Library files on disk are the worm's to damage: CPEFile, the export lookup
// and the relocation of entry bytes must read any bytes without reading
// outside what they read, must release everything they took, and must give
// answers that hold for the file.
//
// Input layout (missing bytes read as zero):
//   4 bytes   base difference for the relocation step (little-endian)
//   4 bytes   an RVA to map and read five bytes at
//   text      an export name, up to a zero byte (at most 64 bytes)
//   rest      the library file
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "winsim/core/machine.h"
#include "winsim/win32.h"

namespace {

const wchar_t kPath[] = L"C:\\Windows\\System32\\fuzzed.dll";
const char kPathA[] = "C:\\Windows\\System32\\fuzzed.dll";

[[noreturn]] void Violated(const char* what) {
  std::fprintf(stderr, "pe_file_fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

uint32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    if (size) {
      value |= static_cast<uint32_t>(*data++) << (8 * k);
      --size;
    }
  }
  return value;
}

void CheckFile(CPEFile& file, uint32_t rva, const std::string& name, uint32_t delta) {
  DWORD offset = 0xA5A5A5A5;
  int mapped = file.RvaToFileOffset(rva, &offset);
  if (!mapped && offset != 0xA5A5A5A5) Violated("a failed mapping changed its output");
  if (mapped) {
    DWORD size = 5;
    const BYTE* bytes = ReadBytesAtRva(file, rva, &size);
    if (bytes && size > 5) Violated("read more bytes than asked for");
    if (bytes && size == 5) {
      BYTE entry[5], copy[5];
      std::memcpy(entry, bytes, 5);
      std::memcpy(copy, entry, 5);
      if (ApplyEntryRelocations(file, rva, entry, 0) != 1 || std::memcmp(entry, copy, 5) != 0)
        Violated("relocating by a difference of 0 changed the bytes");
      ApplyEntryRelocations(file, rva, entry, delta);
    }
  }

  DWORD exportRva = 0xA5A5A5A5;
  int found = FindExportRva(file, name.c_str(), &exportRva);
  if (!found && exportRva != 0xA5A5A5A5) Violated("a failed export lookup changed its output");
  if (found) {
    const IMAGE_DATA_DIRECTORY& directory = file.m_ExportDirectory;
    if (exportRva == 0) Violated("an export at RVA 0");
    if (exportRva >= directory.VirtualAddress && exportRva - directory.VirtualAddress < directory.Size)
      Violated("a forwarder was given as an export's RVA");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t delta = Take32(data, size);
  const uint32_t rva = Take32(data, size);
  std::string name;
  while (size && *data && name.size() < 64) {
    name += static_cast<char>(*data++);
    --size;
  }
  if (size) {
    ++data;
    --size;
  }

  winsim::Machine machine;
  machine.files.PutFile(kPath, std::string(reinterpret_cast<const char*>(data), size));
  {
    CPEFile file(kPathA);
    int opened = file.Open();
    if (!opened && file.m_hFile != INVALID_HANDLE_VALUE) Violated("a failed Open kept its file");
    if (!opened && !machine.OpenResources().empty()) Violated("a failed Open left something open");
    if (opened) CheckFile(file, rva, name, delta);
  }
  if (!machine.OpenResources().empty()) Violated("CPEFile left a handle or a block behind");
  return 0;
}
