// Finding, loading and releasing the simulated libraries of the tool's own
// process, and looking up their functions by name. A library loads by bare
// name (".dll" added when it has none) or by its full path in the system
// folder; it is then a module of the tool's process until the last
// FreeLibrary. ntdll.dll and kernel32.dll are modules from the start.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/core/text.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

const DWORD kModeledLoadFlags = LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The module of the tool's process an HMODULE names (nullptr: the main one).
Module* SelfModule(Process& self, HMODULE handle) {
  if (!handle) return &self.modules.front();
  uintptr_t base = HandleValue(handle);
  for (Module& module : self.modules)
    if (module.base == base) return &module;
  return nullptr;
}

// The library mapped at `base` in the tool's own process.
Library* LibraryAt(Processes& processes, uint64_t base) {
  for (Library& library : processes.libraries)
    if (library.BaseIn(kToolKind) == base) return &library;
  return nullptr;
}

}  // namespace
}  // namespace winsim

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  winsim::Process& self = winsim::Machine::Current().processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  if (!moduleName) return winsim::ToHandle<HMODULE>(self.modules.front().base);
  std::wstring file = winsim::LibraryFileName(moduleName);
  for (const winsim::Module& module : self.modules)
    if (winsim::EqualNoCase(module.path, moduleName) || (!file.empty() && winsim::EqualNoCase(module.BaseName(), file)))
      return winsim::ToHandle<HMODULE>(module.base);
  return winsim::Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  if (!fileName || file) winsim::Unmodeled("LoadLibraryExW without a name or with a file handle");
  if (flags & ~winsim::kModeledLoadFlags) winsim::Unmodeled("LoadLibraryExW with these flags");
  winsim::Processes& processes = winsim::Machine::Current().processes;
  winsim::Process& self = processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  processes.loadRequests.push_back(fileName);
  const winsim::Library* library = processes.FindLibrary(fileName);
  if (!library) return winsim::Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  self.AddLibrary(library->name);
  ++processes.loadCounts[library->name];
  return winsim::ToHandle<HMODULE>(library->BaseIn(self.kind));
}

BOOL FreeLibrary(HMODULE module) {
  winsim::Processes& processes = winsim::Machine::Current().processes;
  winsim::Process& self = processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  if (!module || !winsim::SelfModule(self, module)) return winsim::Fail(ERROR_MOD_NOT_FOUND, FALSE);
  const winsim::Library* library = winsim::LibraryAt(processes, winsim::HandleValue(module));
  if (!library) return TRUE;
  auto count = processes.loadCounts.find(library->name);
  // A library the process has from its start stays; so does one never loaded.
  if (count == processes.loadCounts.end()) return TRUE;
  if (--count->second == 0) {
    processes.loadCounts.erase(count);
    if (!library->alwaysLoaded) self.RemoveModule(library->BaseIn(self.kind));
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) winsim::Unmodeled("GetProcAddress by ordinal");
  winsim::Processes& processes = winsim::Machine::Current().processes;
  winsim::Process& self = processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  const winsim::Module* found = winsim::SelfModule(self, module);
  if (!found) return winsim::Fail(ERROR_MOD_NOT_FOUND, static_cast<FARPROC>(nullptr));
  if (const winsim::Library* library = winsim::LibraryAt(processes, found->base)) {
    if (const winsim::LibraryFunction* function = library->Function(procName)) {
      if (function->function) return function->function;
      return winsim::ToHandle<FARPROC>(found->base + function->rva);
    }
  }
  for (const winsim::ModuleExport& entry : found->exports)
    if (entry.name == procName) return winsim::ToHandle<FARPROC>(found->base + entry.rva);
  return winsim::Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
}
