// A process's modules as its own loader records them, read in one walk of
// its loader list: the records the system's module calls read too, but
// each of those calls walks the list again from its head.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process_width.h"
#include "platform/win32.h"

namespace platform {

struct LoaderModule {
  uint64_t base;
  uint64_t entryPoint;
  uint32_t size;     // SizeOfImage
  bool named;        // its full path could be read
  std::wstring path;  // the full path, as long as the record holds it
};

// The modules of `process` (PROCESS_QUERY_INFORMATION and PROCESS_VM_READ)
// in its loader list of `width` (the 32-bit one of a WOW64 process), in
// memory order: the first `most` of them where the list does not come back
// to its head sooner. False, and `modules` untouched, when this build does
// not read that width, the list cannot be found, or it cannot be followed
// entry by entry (Wine names no 32-bit PEB of a WOW64 process: false there).
bool WalkLoaderList(HANDLE process, ProcessWidth width, size_t most, std::vector<LoaderModule>& modules);

// The path and extent of each module of one listing (EnumModulesOfWidth),
// as GetModuleFileNameExW and GetModuleInformation give them, answered
// from one walk of the loader list taken when it is made. A module the walk
// did not find, or whose path it could not read or would have to cut, is
// asked about alone with those calls, so the answers are theirs either way.
class ModuleInventory {
 public:
  // `listed`: how many modules the listing counted; the walk reads a few
  // more at the most, so that a list made to loop costs no more than a whole one.
  ModuleInventory(HANDLE process, ProcessWidth width, size_t listed);

  // As GetModuleFileNameExW(process, module, path, room).
  DWORD FileName(HMODULE module, wchar_t* path, DWORD room) const;
  // As GetModuleInformation(process, module, info, sizeof *info).
  BOOL Information(HMODULE module, MODULEINFO* info) const;

 private:
  const LoaderModule* Walked(HMODULE module) const;

  HANDLE process_;
  std::vector<LoaderModule> walked_;
  std::unordered_map<uint64_t, size_t> byBase_;
};

}  // namespace platform
