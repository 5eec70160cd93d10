// The simulated libraries the tool's own process can find and load by name:
// each has a preferred base, an image size and exported functions, some of
// them real host functions winsim implements.
//
// Other winsim folders add their functions with a static ExportRegistration
// in the file that defines them; every machine starts with that catalog and a
// test may then take a function or a whole library away.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "winsim/api/base.h"
#include "winsim/processes/process_kind.h"

namespace winsim {

// The system folder, where every simulated library lives, and the folder of
// the 32-bit ones on 64-bit Windows; and the Windows folder above them.
extern const wchar_t kSystemFolder[];
extern const wchar_t kWow64Folder[];
extern const wchar_t kWindowsFolder[];

struct LibraryFunction {
  std::string name;
  FARPROC function = nullptr;  // nullptr: known only by its RVA
  uint32_t rva = 0;
};

struct Library {
  std::wstring name;  // file name, e.g. "ntdll.dll"
  uint32_t base = 0;  // where a 32-bit process maps it
  uint32_t size = 0x10000;
  // Where a native 64-bit process maps the 64-bit library of that name.
  uint64_t base64 = 0;
  uint32_t size64 = 0x10000;
  // Loaded in every process from the start (ntdll.dll, kernel32.dll).
  bool alwaysLoaded = false;
  std::vector<LibraryFunction> functions;

  std::wstring Path() const;                                       // C:\WINDOWS\system32\<name>
  // Its place, size and file in a process of that kind: a WOW64 process
  // maps the 32-bit file, which lies in C:\WINDOWS\SysWOW64.
  uint64_t BaseIn(ProcessKind kind) const { return IsNative64(kind) ? base64 : base; }
  uint32_t SizeIn(ProcessKind kind) const { return IsNative64(kind) ? size64 : size; }
  std::wstring PathIn(ProcessKind kind) const;
  const LibraryFunction* Function(const std::string& name) const;  // case-sensitive, as Windows
};

// A host function as GetProcAddress hands it out (by way of void (*)(),
// which compilers accept as the generic function pointer).
template <class Function>
FARPROC AsFarProc(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Adds one function to the built-in catalog at static initialisation; with
// `present` false it adds nothing (a function of only one tool's Windows).
struct ExportRegistration {
  ExportRegistration(const wchar_t* library, const char* name, FARPROC function, uint32_t rva = 0,
                     bool present = true);
};

// The file name a library is known by: from a bare name (".dll" added when
// it has none) or a path in the system folder; empty for a path elsewhere.
std::wstring LibraryFileName(const std::wstring& nameOrPath);

// The catalog every machine starts with: the registered functions in the
// system libraries (ntdll, kernel32, advapi32, psapi, ws2_32, dnsapi,
// netapi32, wintrust, crypt32) and any other library registered.
std::vector<Library> BuiltInLibraries();

}  // namespace winsim
