#include "hooks/process_modules.h"

#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace {

// The check searches as many modules as a 4096-byte list holds.
const size_t kModulesSearched = 1024;

DWORD BytesOf(const std::vector<HMODULE>& handles) { return static_cast<DWORD>(handles.size() * sizeof(HMODULE)); }

}  // namespace

bool ProcessModules::List(HANDLE process) {
  std::vector<HMODULE> handles(kModulesSearched);
  DWORD needed = 0;
  if (!EnumProcessModules(process, handles.data(), BytesOf(handles), &needed)) return false;
  // Every module is listed, so that the count the system gives and the list always agree.
  if (needed > BytesOf(handles)) {
    handles.resize(needed / sizeof(HMODULE));
    if (!EnumProcessModules(process, handles.data(), BytesOf(handles), &needed)) return false;
  }
  if (needed < BytesOf(handles)) handles.resize(needed / sizeof(HMODULE));
  if (handles.size() > kModulesSearched) handles.resize(kModulesSearched);

  modules_.assign(handles.size(), ListedModule{});
  for (size_t k = 0; k < handles.size(); ++k) {
    ListedModule& module = modules_[k];
    module.base = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handles[k]));
    module.named = GetModuleFileNameExA(process, handles[k], module.path, MAX_PATH) != 0;
    // Older systems leave a cut name unterminated.
    module.path[MAX_PATH - 1] = 0;
  }
  listed_ = true;
  return true;
}

ListedModule* ProcessModules::Find(const char* libraryFileName) {
  for (ListedModule& module : modules_) {
    if (!module.named) continue;
    const char* name = std::strrchr(module.path, '\\');
    if (platform::AsciiEqualNoCase(name ? name + 1 : module.path, libraryFileName)) return &module;
  }
  return nullptr;
}

const ImageStamp* ProcessModules::Stamp(HANDLE process, ListedModule& module) {
  if (module.stampRead == 0) module.stampRead = ReadLoadedImageStamp(process, module.base, &module.stamp) ? 1 : -1;
  return module.stampRead == 1 ? &module.stamp : nullptr;
}
