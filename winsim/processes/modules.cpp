// The module list of a process and the images it maps.
#include "winsim/api/memory.h"
#include "winsim/core/text.h"
#include "winsim/core/unmodeled.h"
#include "winsim/processes/processes.h"

namespace winsim {

namespace {
// Where a module placed by the model goes: above 4 GB in a 64-bit process,
// where 64-bit libraries are linked to load.
const uint64_t kLibrariesFrom = 0x10000000;
const uint64_t kLibrariesFrom64 = 0x180000000;
}

std::wstring Module::BaseName() const {
  size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

Module& Process::AddModule(const std::wstring& path, uint64_t base, uint32_t size, const std::vector<uint8_t>& image,
                           bool wow64Side) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  if (size == 0) size = static_cast<uint32_t>(image.size());
  if (size == 0) Unmodeled("a module of no size");
  if (base == 0) base = memory.FindFree(size, IsNative64(kind) ? kLibrariesFrom64 : kLibrariesFrom);
  memory.Map(base, size, PAGE_EXECUTE_READ, image, MEM_IMAGE, path);
  Module module;
  module.base = base;
  module.size = size;
  module.path = path;
  module.entryPoint = size > 0x1000 ? base + 0x1000 : base;
  module.wow64Side = wow64Side;
  modules.push_back(module);
  LayOutLoaderList();
  return modules.back();
}

Module& Process::AddLibrary(const std::wstring& name, const std::vector<uint8_t>& image) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  if (!processes) Unmodeled("a library for a process the machine did not lay out");
  const Library* library = processes->FindLibrary(name);
  if (!library) Unmodeled("adding a library the machine does not have");
  const uint64_t base = library->BaseIn(kind);
  for (Module& module : modules)
    if (module.base == base) return module;
  Module& module = AddModule(library->PathIn(kind), base, library->SizeIn(kind), image);
  for (const LibraryFunction& function : library->functions)
    if (!function.function) module.exports.push_back({function.name, function.rva});
  return module;
}

void Process::RemoveModule(uint64_t base) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  for (auto it = modules.begin(); it != modules.end(); ++it) {
    if (it->base != base) continue;
    memory.Unmap(base);
    modules.erase(it);
    LayOutLoaderList();
    return;
  }
  Unmodeled("removing a module the process does not have");
}

Module* Process::ModuleAt(uint64_t address) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  for (Module& module : modules)
    if (module.Holds(address)) return &module;
  return nullptr;
}

Module* Process::ModuleNamed(const std::wstring& baseName) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  for (Module& module : modules)
    if (EqualNoCase(module.BaseName(), baseName)) return &module;
  return nullptr;
}

}  // namespace winsim
