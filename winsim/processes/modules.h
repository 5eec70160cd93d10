// Modules of a simulated process: an image mapped at a base, its file path,
// its exports by name, and switches that make the name or information
// queries about it fail.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace winsim {

struct ModuleExport {
  std::string name;
  uint32_t rva = 0;
};

struct Module {
  uint64_t base = 0;
  // The SizeOfImage its loader-list entry gives (GetModuleInformation, the
  // WOW64 32-bit list). A test may change it once the image is mapped: the
  // mapping, which VirtualQueryEx shows, keeps the size it was mapped with.
  uint32_t size = 0;
  std::wstring path;        // full Win32 path of the file it maps
  uint64_t entryPoint = 0;  // an address; 0 when none
  std::vector<ModuleExport> exports;
  // Errors the name queries (GetModuleFileNameEx*, GetModuleBaseNameW) and
  // GetModuleInformation give for this module; 0 when they work.
  uint32_t nameError = 0;
  uint32_t informationError = 0;
  // A module of WOW64's 64-bit side of a WOW64 process (its 64-bit
  // ntdll.dll and the WOW64 libraries): only 64-bit listings show it.
  bool wow64Side = false;

  // The file name after the last backslash.
  std::wstring BaseName() const;
  bool Holds(uint64_t address) const { return address >= base && address - base < size; }
};

}  // namespace winsim
