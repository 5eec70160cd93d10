#include "hooks/export_hook_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "hooks/hook_evidence.h"
#include "hooks/loaded_image.h"
#include "platform/remote_process.h"
#include "platform/win32.h"

namespace {

const DWORD kEntryBytes = 5;
// Protections belong to x86 and x64 pages of 4 KB.
const uint64_t kPageBytes = 0x1000;

void* InProcess(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// The five bytes at `rva` lie inside the loaded image and inside one section
// of the file, and base + rva runs past no end of the address space. The
// sums are 64-bit, and the base lies below the end: a crafted RVA must not
// wrap around into other memory.
bool EntryInsideImage(const LibraryFile& file, uint64_t base, uint64_t addressSpaceEnd, DWORD sizeOfImage, DWORD rva) {
  const uint64_t end = static_cast<uint64_t>(rva) + kEntryBytes;
  if (end > sizeOfImage || base >= addressSpaceEnd || addressSpaceEnd - base < end) return false;
  for (const IMAGE_SECTION_HEADER& section : file.sections) {
    if (section.VirtualAddress <= rva && end <= static_cast<uint64_t>(section.VirtualAddress) + section.Misc.VirtualSize)
      return true;
  }
  return false;
}

// The loaded headers can be forged along with the file; the system's own
// account of the memory must not show either end of the five bytes in
// memory other than the image mapped at `base` (a neighbour's image, say).
// Memory it cannot account for is left to the read, which then fails.
bool EntryInAnotherMapping(HANDLE process, uint64_t base, uint64_t address) {
  for (uint64_t at : {address, address + kEntryBytes - 1}) {
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQueryEx(process, InProcess(at), &region, sizeof region) != sizeof region) continue;
    if (region.State == MEM_COMMIT && (region.Type != MEM_IMAGE || region.AllocationBase != InProcess(base)))
      return true;
  }
  return false;
}

// A plain read: the pages keep the protection they have.
bool ReadEntryBytes(HANDLE process, uint64_t address, BYTE* bytes) {
  return platform::ReadRemote(process, address, bytes, kEntryBytes);
}

// Makes each page the five bytes touch writable with a call of its own, so
// that each gets its own old protection back, written or not.
bool WriteEntryBytes(HANDLE process, uint64_t address, const BYTE* bytes) {
  struct Page {
    uint64_t from;
    SIZE_T count;
    DWORD oldProtection;
    BOOL changed;
  };
  Page pages[2] = {};
  int used = 0;
  const uint64_t end = address + kEntryBytes;
  for (uint64_t from = address; from < end; from += pages[used++].count) {
    Page& page = pages[used];
    page.from = from;
    page.count = static_cast<SIZE_T>(std::min(end, (from & ~(kPageBytes - 1)) + kPageBytes) - from);
    page.changed = VirtualProtectEx(process, InProcess(from), page.count, PAGE_EXECUTE_READWRITE, &page.oldProtection);
  }
  SIZE_T written = 0;
  BOOL ok = WriteProcessMemory(process, InProcess(address), bytes, kEntryBytes, &written);
  for (int index = used; index-- > 0;) {
    Page& page = pages[index];
    if (page.changed) VirtualProtectEx(process, InProcess(page.from), page.count, page.oldProtection, &page.oldProtection);
  }
  return ok && written == kEntryBytes;
}

// kHookNone only when the bytes read back as the file's: a write can succeed
// and not stay, where something in the process puts its hook back.
int RestoreEntryBytes(HANDLE process, uint64_t address, const BYTE* fileBytes) {
  if (!WriteEntryBytes(process, address, fileBytes)) return kHookFound;
  FlushInstructionCache(process, InProcess(address), kEntryBytes);
  BYTE after[kEntryBytes];
  if (!ReadEntryBytes(process, address, after) || std::memcmp(after, fileBytes, kEntryBytes) != 0) return kHookFound;
  return kHookNone;
}

}  // namespace

int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    UncheckedExport* unchecked, platform::ProcessWidth width) {
  const HookedExport wanted = {exportName, libraryFileName};
  ProcessModules modules(width);
  LibraryFiles files(&wanted, 1);
  return CheckExportHook(exportName, libraryFileName, restore, std::move(process), modules, files, unchecked);
}

int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    ProcessModules& modules, LibraryFiles& files, UncheckedExport* unchecked,
                    RunSummary::HookEvidence* evidence) {
  if (!modules.Listed() && !modules.List(process.Get())) return kHookNoProcessMemory;
  ListedModule* module = modules.Find(libraryFileName);
  if (!module) return kHookNone;
  const uint64_t base = module->base;
  auto notChecked = [&](UncheckedReason reason) {
    if (unchecked) {
      unchecked->reason = reason;
      std::memcpy(unchecked->libraryPath, module->path, MAX_PATH);
    }
    return kHookNotChecked;
  };

  // The file's bytes are evidence only for the image that was loaded from it.
  const ImageStamp* loaded = modules.Stamp(process.Get(), *module);
  const LibraryFile* file = files.Get(module->filePath, libraryFileName, loaded);
  if (!file) return kHookNoLibraryFile;
  if (!loaded) return notChecked(kHeadersUnreadable);
  if (!SameStamp(file->stamp, *loaded)) return notChecked(kFileDiffersFromImage);

  // The entry's RVA comes from the file's own export table: the library need
  // not be loaded in this process, nor at the same base.
  const ExportFacts* entry = file->Export(exportName);
  if (!entry || !entry->found) return kHookNoExport;
  if (!EntryInsideImage(*file, base, modules.AddressSpaceEnd(), loaded->sizeOfImage, entry->rva))
    return notChecked(kEntryOutsideImage);
  const uint64_t address = base + entry->rva;
  if (EntryInAnotherMapping(process.Get(), base, address)) return notChecked(kEntryOutsideImage);

  if (!entry->bytesRead) return kHookNoLibraryFile;
  BYTE fileBytes[kEntryBytes];
  std::memcpy(fileBytes, entry->bytes, kEntryBytes);
  // A module loaded away from its ImageBase holds relocated words.
  if (!ApplyEntryRelocations(entry->relocations, fileBytes, base - file->imageBase)) return kHookNoLibraryFile;

  BYTE memoryBytes[kEntryBytes];
  if (!ReadEntryBytes(process.Get(), address, memoryBytes)) return kHookNoProcessMemory;
  if (std::memcmp(fileBytes, memoryBytes, kEntryBytes) == 0) return kHookNone;
  if (evidence)
    TakeHookEvidence(*evidence, process.Get(), modules.AddressSpaceEnd() > 0x100000000ull, address, fileBytes, memoryBytes);
  if (!restore) return kHookFound;
  return RestoreEntryBytes(process.Get(), address, fileBytes);
}
