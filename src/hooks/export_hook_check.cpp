#include "hooks/export_hook_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "hooks/hook_evidence.h"
#include "hooks/loaded_image.h"
#include "log/debug_agent.h"
#include "platform/remote_process.h"
#include "platform/win32.h"

namespace {

const DWORD kEntryBytes = 5;
// Protections belong to x86 and x64 pages of 4 KB.
const uint64_t kPageBytes = 0x1000;

void* InProcess(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// The five bytes at `rva` lie inside the image mapping the system shows at
// `base` and inside one section of the file, and base + rva runs past no
// end of the address space. The sums are 64-bit, and the base lies below
// the end: a crafted RVA must not wrap around into other memory.
bool EntryInsideImage(const LibraryFile& file, uint64_t base, uint64_t addressSpaceEnd, uint64_t mappingEnd, DWORD rva) {
  const uint64_t end = static_cast<uint64_t>(rva) + kEntryBytes;
  if (base >= mappingEnd || end > mappingEnd - base || base >= addressSpaceEnd || addressSpaceEnd - base < end)
    return false;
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
    platform::RemoteRegion region;
    if (!platform::QueryRemoteRegion(process, at, region)) continue;
    if (region.state == MEM_COMMIT && (region.type != MEM_IMAGE || region.allocationBase != base)) return true;
  }
  return false;
}

// A plain read: the pages keep the protection they have.
bool ReadEntryBytes(HANDLE process, uint64_t address, BYTE* bytes) {
  return platform::ReadRemote(process, address, bytes, kEntryBytes);
}

// The bytes after the five, as far as the file's span reaches, are the
// file's in memory too; false when the span is the five alone or memory
// cannot be read.
bool TailAgrees(HANDLE process, uint64_t address, const BYTE* fileBytes, DWORD span) {
  if (span <= kEntryBytes) return false;
  BYTE memory[EntryRelocations::kMaxBytes];
  return platform::ReadRemote(process, address, memory, span) &&
         std::memcmp(memory + kEntryBytes, fileBytes + kEntryBytes, span - kEntryBytes) == 0;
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
  CDebugAgent::GetInstance()->Commit();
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

// How many of the library's other names the content check compares.
const size_t kSampledNames = 16;

// The file is the loaded image by content: the loader laid the sections out
// as the file's table says, and the loaded export directory gives the
// export, and a sample of other names spread over its table, the file's RVAs.
bool ContentAgrees(LibraryFile& file, const LoadedImage& loaded, const ExportFacts& entry) {
  if (loaded.sections.size() != file.sections.size()) return false;
  for (size_t k = 0; k < file.sections.size(); ++k)
    if (!(loaded.sections[k] == LayoutOf(file.sections[k]))) return false;
  const NamedExport* loadedEntry = loaded.Export(entry.name.c_str());
  if (!loadedEntry || loadedEntry->forwarded || loadedEntry->rva != entry.rva) return false;

  std::vector<const NamedExport*> others;
  for (const NamedExport& named : loaded.exports)
    if (!named.forwarded && named.name != entry.name) others.push_back(&named);
  const size_t step = others.size() > kSampledNames ? others.size() / kSampledNames : 1;
  for (size_t k = 0, taken = 0; k < others.size() && taken < kSampledNames; k += step, ++taken) {
    DWORD rva = 0;
    if (!file.ExportRva(others[k]->name, &rva) || rva != others[k]->rva) return false;
  }
  return true;
}

}  // namespace

int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    UncheckedExport* unchecked, platform::ProcessWidth width, uint64_t checkedBase) {
  const HookedExport wanted = {exportName, libraryFileName};
  ProcessModules modules(width);
  LibraryFiles files(&wanted, 1);
  return CheckExportHook(exportName, libraryFileName, restore, std::move(process), modules, files, unchecked,
                         checkedBase);
}

int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    ProcessModules& modules, LibraryFiles& files, UncheckedExport* unchecked, uint64_t checkedBase,
                    RunSummary::HookEvidence* evidence) {
  if (!modules.Listed() && !modules.List(process.Get())) return kHookNoProcessMemory;
  ListedModule* module = modules.Find(libraryFileName);
  // A restore acts only on the image the check looked at.
  if (restore && (!module || (checkedBase && module->base != checkedBase))) return kHookLibraryGone;
  if (!module) return kHookNone;
  const uint64_t base = module->base;
  if (unchecked) {
    unchecked->alsoNoted = false;
    std::memcpy(unchecked->libraryPath, module->path, MAX_PATH);
    std::memcpy(unchecked->libraryWidePath, module->widePath, sizeof module->widePath);
  }
  auto notChecked = [&](UncheckedReason reason) {
    if (unchecked) {
      unchecked->reason = reason;
      unchecked->alsoNoted = false;
    }
    return kHookNotChecked;
  };
  if (!module->pathInAnsi) return notChecked(kLibraryPathNotAnsi);

  // The file's bytes are evidence only for the image that was loaded from it.
  const LoadedImage* loaded = modules.Image(process.Get(), *module);
  LibraryFileFailure failure = kFileUnreadable;
  LibraryFile* file = files.Get(module->filePath, libraryFileName, loaded ? &loaded->stamp : nullptr, &failure);
  if (!file) return notChecked(failure == kFileMissing ? kLibraryFileMissing : kLibraryFileUnreadable);
  if (!loaded) return notChecked(kHeadersUnreadable);
  // A file of the other kind is not what this process's loader maps.
  if (file->stamp.magic != modules.ImageKind()) return notChecked(kFileDiffersFromImage);

  // The entry's RVA comes from the file's own export table: the library need
  // not be loaded in this process, nor at the same base.
  const ExportFacts* entry = file->Export(exportName);
  if (!entry) return kHookNoExport;
  if (!entry->found) {
    // The image exports a function that the file does not: another file.
    const NamedExport* loadedEntry = loaded->Export(exportName);
    return loadedEntry && !loadedEntry->forwarded ? notChecked(kFileDiffersFromImage) : kHookNoExport;
  }
  if (!ContentAgrees(*file, *loaded, *entry)) return notChecked(kFileDiffersFromImage);
  // Headers a process can write itself: they no longer hide a hook, but
  // make a restore need more of the file's bytes in memory.
  const bool headersAltered = !SameStamp(file->stamp, loaded->stamp);

  if (!EntryInsideImage(*file, base, modules.AddressSpaceEnd(), loaded->mappingEnd, entry->rva))
    return notChecked(kEntryOutsideImage);
  const uint64_t address = base + entry->rva;
  if (EntryInAnotherMapping(process.Get(), base, address)) return notChecked(kEntryOutsideImage);

  if (!entry->bytesRead) return notChecked(kEntryBytesUnreadable);
  BYTE fileBytes[EntryRelocations::kMaxBytes];
  std::memcpy(fileBytes, entry->bytes, entry->span);
  // A module loaded away from its ImageBase holds relocated words.
  if (!ApplyEntryRelocations(entry->relocations, fileBytes, entry->span, base - file->imageBase))
    return notChecked(kRelocationsUnusable);

  BYTE memoryBytes[kEntryBytes];
  if (!ReadEntryBytes(process.Get(), address, memoryBytes)) return notChecked(kEntryMemoryUnreadable);
  if (headersAltered && unchecked) {
    unchecked->reason = kHeadersAltered;
    unchecked->alsoNoted = true;
  }
  if (std::memcmp(fileBytes, memoryBytes, kEntryBytes) == 0) return kHookNone;
  if (evidence)
    TakeHookEvidence(*evidence, process.Get(), modules.AddressSpaceEnd() > 0x100000000ull, address, fileBytes, memoryBytes);
  if (!restore) return kHookFound;
  // With altered headers only the bytes after the five show that the
  // image is this build: another build of the same layout would be broken
  // by this one's bytes.
  if (headersAltered && !TailAgrees(process.Get(), address, fileBytes, entry->span)) return kHookFound;
  return RestoreEntryBytes(process.Get(), address, fileBytes);
}
