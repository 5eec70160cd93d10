// The catalog of simulated libraries and the machine's own copy of it.
#include "winsim/processes/libraries.h"

#include "winsim/core/text.h"
#include "winsim/core/unmodeled.h"
#include "winsim/processes/processes.h"

namespace winsim {

const wchar_t kSystemFolder[] = L"C:\\WINDOWS\\system32";
const wchar_t kWow64Folder[] = L"C:\\WINDOWS\\SysWOW64";
const wchar_t kWindowsFolder[] = L"C:\\WINDOWS";

namespace {

struct KnownPlace {
  const wchar_t* name;
  uint32_t base;
  uint32_t size;
  uint64_t base64;
  uint32_t size64;
};
// The system folder's libraries and where Windows XP SP3 maps them; ntdll and
// kernel32 are in every process from its start. The 64-bit ones lie where
// Windows 7 SP1 x64 maps its libraries beyond 4 GB; it keeps ntdll, kernel32
// and user32 below 4 GB, the model does not, so that an address cut to
// 32 bits points nowhere.
const KnownPlace kKnownPlaces[] = {
    {L"ntdll.dll", 0x7C900000, 0xB0000, 0x7FEFFD00000, 0x1A9000},
    {L"kernel32.dll", 0x7C800000, 0xF6000, 0x7FEFFB00000, 0x11F000},
    {L"advapi32.dll", 0x77DD0000, 0x9B000, 0x7FEFF9A0000, 0xDB000},
    {L"psapi.dll", 0x76BF0000, 0xB000, 0x7FEFF980000, 0x7000},
    {L"ws2_32.dll", 0x71AB0000, 0x17000, 0x7FEFF920000, 0x4D000},
    {L"dnsapi.dll", 0x76F20000, 0x27000, 0x7FEFCA40000, 0x5B000},
    {L"netapi32.dll", 0x5B860000, 0x55000, 0x7FEFA8B0000, 0x16000},
    {L"wintrust.dll", 0x76C30000, 0x2E000, 0x7FEFCE00000, 0x3B000},
    {L"crypt32.dll", 0x77A80000, 0x95000, 0x7FEFD070000, 0x16D000},
    {L"user32.dll", 0x7E410000, 0x91000, 0x7FEFF800000, 0xFA000},
    // Loaded by name from inside the trust and service manager calls.
    {L"imagehlp.dll", 0x76C90000, 0x28000, 0x7FEFE400000, 0x19000},
    {L"dbghelp.dll", 0x59A60000, 0xA1000, 0x7FEF6E00000, 0x125000},
    {L"rpcrt4.dll", 0x77E70000, 0x92000, 0x7FEFE100000, 0x12D000},
};

Library NewLibrary(const std::wstring& name, size_t unknownIndex) {
  Library library;
  library.name = Folded(name);
  library.base = 0x60000000 + static_cast<uint32_t>(unknownIndex) * 0x100000;
  library.base64 = 0x7FEF0000000 + unknownIndex * 0x100000;
  for (const KnownPlace& place : kKnownPlaces) {
    if (!EqualNoCase(place.name, library.name.c_str())) continue;
    library.base = place.base;
    library.size = place.size;
    library.base64 = place.base64;
    library.size64 = place.size64;
  }
  library.alwaysLoaded = library.name == L"ntdll.dll" || library.name == L"kernel32.dll";
  return library;
}

Library& LibraryIn(std::vector<Library>& libraries, const std::wstring& name) {
  for (Library& library : libraries)
    if (EqualNoCase(library.name, name)) return library;
  libraries.push_back(NewLibrary(name, libraries.size()));
  return libraries.back();
}

void AddFunction(Library& library, const std::string& name, FARPROC function, uint32_t rva) {
  for (LibraryFunction& existing : library.functions) {
    if (existing.name != name) continue;
    existing.function = function;
    existing.rva = rva;
    return;
  }
  library.functions.push_back({name, function, rva});
}

std::vector<Library>& Catalog() {
  static std::vector<Library> catalog;
  return catalog;
}

}  // namespace

std::wstring Library::Path() const { return std::wstring(kSystemFolder) + L"\\" + name; }

std::wstring Library::PathIn(ProcessKind kind) const {
  return std::wstring(kind == ProcessKind::kWow64 ? kWow64Folder : kSystemFolder) + L"\\" + name;
}

const LibraryFunction* Library::Function(const std::string& wanted) const {
  for (const LibraryFunction& function : functions)
    if (function.name == wanted) return &function;
  return nullptr;
}

ExportRegistration::ExportRegistration(const wchar_t* library, const char* name, FARPROC function, uint32_t rva,
                                       bool present) {
  if (present) AddFunction(LibraryIn(Catalog(), library), name, function, rva);
}

std::vector<Library> BuiltInLibraries() {
  std::vector<Library> libraries = Catalog();
  // Every library with a known place is in the system folder, functions or not.
  for (const KnownPlace& place : kKnownPlaces) LibraryIn(libraries, place.name);
  return libraries;
}

std::wstring LibraryFileName(const std::wstring& nameOrPath) {
  size_t cut = nameOrPath.find_last_of(L"\\/");
  std::wstring name = cut == std::wstring::npos ? nameOrPath : nameOrPath.substr(cut + 1);
  if (cut != std::wstring::npos && !EqualNoCase(nameOrPath.substr(0, cut), kSystemFolder)) return L"";
  if (name.find(L'.') == std::wstring::npos) name += L".dll";
  return name;
}

Library* Processes::FindLibrary(const std::wstring& name) {
  std::wstring file = LibraryFileName(name);
  for (Library& library : libraries)
    if (EqualNoCase(library.name, file)) return &library;
  return nullptr;
}

void Processes::RemoveLibrary(const std::wstring& name) {
  Library* library = FindLibrary(name);
  if (!library) Unmodeled("removing a library the machine does not have");
  Process& self = Self();
  const uint64_t base = library->BaseIn(self.kind);
  if (self.ModuleAt(base)) self.RemoveModule(base);
  loadCounts.erase(library->name);
  libraries.erase(libraries.begin() + (library - libraries.data()));
}

void Processes::RemoveLibraryFunction(const std::wstring& name, const std::string& function) {
  Library* library = FindLibrary(name);
  if (!library || !library->Function(function)) Unmodeled("removing a function the library does not have");
  auto& functions = library->functions;
  for (auto it = functions.begin(); it != functions.end(); ++it)
    if (it->name == function) {
      functions.erase(it);
      break;
    }
  if (Module* module = Self().ModuleAt(library->BaseIn(Self().kind)))
    for (auto it = module->exports.begin(); it != module->exports.end(); ++it)
      if (it->name == function) {
        module->exports.erase(it);
        break;
      }
}

void Processes::AddLibraryFunction(const std::wstring& name, const std::string& function, FARPROC address,
                                   uint32_t rva) {
  Library& library = LibraryIn(libraries, LibraryFileName(name));
  AddFunction(library, function, address, rva);
  if (Module* module = Self().ModuleAt(library.BaseIn(Self().kind)))
    if (!address) module->exports.push_back({function, rva});
}

}  // namespace winsim
