// Library files on disk are the worm's to damage: CPEFile, the export lookup
// and the relocation of entry bytes must read any bytes without reading
// outside what they read, must release everything they took, and must give
// answers that hold for the file. The same bytes also stand as a module's
// image in another process (its headers are the worm's too): a check and a
// restore of the export there must write nothing below the module's base,
// where an RVA that wraps around would land.
//
// Input layout (missing bytes read as zero):
//   4 bytes   base difference for the relocation step (little-endian; its
//             64-bit form repeats it in both halves, so DIR64 words get both)
//   4 bytes   an RVA to map and read five bytes at
//   text      an export name, up to a zero byte (at most 64 bytes)
//   rest      the library file
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "hooks/export_hook_check.h"
#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const wchar_t kPath[] = L"C:\\Windows\\System32\\fuzzed.dll";
const char kPathA[] = "C:\\Windows\\System32\\fuzzed.dll";
const uint32_t kModuleBase = 0x10000000;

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

void CheckFile(CPEFile& file, uint32_t rva, const std::string& name, uint64_t delta) {
  // The two ImageBase fields agree with the kind of image the magic names.
  if (file.m_wMagic == 0x20B ? file.m_dwImageBase != 0 : file.m_ullImageBase != file.m_dwImageBase)
    Violated("an ImageBase of the other layout");
  if (file.m_wMagic != 0x10B && file.m_wMagic != 0x20B && file.m_wSizeOfOptionalHeader >= 2)
    Violated("an optional header of neither kind was opened");
  DWORD offset = 0xA5A5A5A5;
  int mapped = file.RvaToFileOffset(rva, &offset);
  if (!mapped && offset != 0xA5A5A5A5) Violated("a failed mapping changed its output");
  // Any span up to the largest the relocations follow, at the RVA given.
  const DWORD count = 1 + rva % EntryRelocations::kMaxBytes;
  BYTE span[EntryRelocations::kMaxBytes];
  if (ReadMappedBytes(file, rva, count, span)) {
    BYTE copy[EntryRelocations::kMaxBytes];
    std::memcpy(copy, span, count);
    EntryRelocations relocations;
    ReadEntryRelocations(file, rva, count, &relocations);
    if (ApplyEntryRelocations(relocations, span, count, 0) != 1 || std::memcmp(span, copy, count) != 0)
      Violated("relocating by a difference of 0 changed the bytes");
    for (const EntryRelocations::Word& word : relocations.words)
      if (word.at + word.bytes > EntryRelocations::kAreaBytes)
        Violated("a relocated word outside the bytes it may touch");
    if (relocations.read && ApplyEntryRelocations(relocations, span, count, delta) != 1)
      Violated("relocations read could not be applied");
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

// Protections and bytes of every committed page below `end`.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> PagesBelow(const winsim::Process& process, uint32_t end) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pages;
  for (uint32_t at = 0; at < end;) {
    winsim::MemoryRegion region = process.memory.RegionAt(at);
    if (region.state == MEM_COMMIT)
      pages.emplace_back(region.protection, process.memory.Read(region.base, region.size));
    if (region.size == 0 || uint64_t(region.base) + region.size >= end) break;
    at = region.base + region.size;
  }
  return pages;
}

void CheckLoaded(winsim::Machine& machine, const std::string& image, const std::string& name) {
  winsim::Process& process = machine.processes.Add(L"C:\\host.exe", L"host.exe");
  process.needsDebugPrivilege = false;
  process.AddModule(kPath, kModuleBase, static_cast<uint32_t>(image.size()),
                    std::vector<uint8_t>(image.begin(), image.end()));
  const auto before = PagesBelow(process, kModuleBase);
  for (int restore : {0, 1}) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION,
                                FALSE, process.id);
    if (!handle) Violated("the fuzzed process cannot be opened");
    CheckExportHook(name.c_str(), "fuzzed.dll", restore, platform::UniqueHandle(handle));
  }
  if (PagesBelow(process, kModuleBase) != before) Violated("a check or restore wrote below the module");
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
    if (!opened && file.m_hFile) Violated("a failed Open kept its file");
    if (!opened && !machine.OpenResources().empty()) Violated("a failed Open left something open");
    if (opened) CheckFile(file, rva, name, static_cast<uint64_t>(delta) << 32 | delta);
  }
  if (size) CheckLoaded(machine, std::string(reinterpret_cast<const char*>(data), size), name);
  if (!machine.OpenResources().empty()) Violated("CPEFile left a handle or a block behind");
  return 0;
}
