#include "hooks/export_hook_check.h"

#include <cstdint>
#include <cstring>

#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const DWORD kEntryBytes = 5;
const DWORD kModuleSlots = 1024;

// The first module whose file name (after the last backslash) is
// `libraryFileName`, ignoring case; its path in `path`. 0 when none is.
DWORD FindModule(HANDLE process, const HMODULE* modules, DWORD count, const char* libraryFileName, char* path) {
  for (DWORD index = 0; index < count; ++index) {
    if (!GetModuleFileNameExA(process, modules[index], path, MAX_PATH)) continue;
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    if (platform::AsciiEqualNoCase(name, libraryFileName))
      return static_cast<DWORD>(reinterpret_cast<uintptr_t>(modules[index]));
  }
  return 0;
}

void* InProcess(DWORD address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// Reads or writes the entry bytes with the page made writable for the moment;
// the old protection goes back whether or not the transfer worked.
BOOL TransferEntryBytes(HANDLE process, DWORD address, BYTE* bytes, bool write) {
  DWORD oldProtection = 0;
  BOOL unprotected = VirtualProtectEx(process, InProcess(address), kEntryBytes, PAGE_EXECUTE_READWRITE, &oldProtection);
  SIZE_T moved = 0;
  BOOL ok = write ? WriteProcessMemory(process, InProcess(address), bytes, kEntryBytes, &moved)
                  : ReadProcessMemory(process, InProcess(address), bytes, kEntryBytes, &moved);
  if (unprotected) VirtualProtectEx(process, InProcess(address), kEntryBytes, oldProtection, &oldProtection);
  return ok && moved == kEntryBytes;
}

}  // namespace

int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process) {
  HMODULE modules[kModuleSlots];
  DWORD needed = 0;
  if (!EnumProcessModules(process.Get(), modules, sizeof modules, &needed)) return kHookNoProcessMemory;
  DWORD count = needed / sizeof(HMODULE);
  if (count > kModuleSlots) count = kModuleSlots;

  char path[MAX_PATH] = {};
  DWORD base = FindModule(process.Get(), modules, count, libraryFileName, path);
  if (!base) return kHookNone;

  // The entry's RVA comes from the file's own export table: the library need
  // not be loaded in this process, nor at the same base.
  CPEFile file(path);
  if (!file.Open()) return kHookNoLibraryFile;
  DWORD rva = 0;
  if (!FindExportRva(file, exportName, &rva)) return kHookNoExport;
  const DWORD address = base + rva;

  DWORD size = kEntryBytes;
  const BYTE* read = ReadBytesAtRva(file, rva, &size);
  if (!read || size < kEntryBytes) return kHookNoLibraryFile;
  BYTE fileBytes[kEntryBytes];
  std::memcpy(fileBytes, read, kEntryBytes);
  // A module loaded away from its ImageBase holds relocated words.
  if (!ApplyEntryRelocations(file, rva, fileBytes, base - file.m_dwImageBase)) return kHookNoLibraryFile;

  BYTE memoryBytes[kEntryBytes];
  if (!TransferEntryBytes(process.Get(), address, memoryBytes, false)) return kHookNoProcessMemory;
  if (std::memcmp(fileBytes, memoryBytes, kEntryBytes) == 0) return kHookNone;
  if (!restore) return kHookFound;
  return TransferEntryBytes(process.Get(), address, fileBytes, true) ? kHookNone : kHookFound;
}
