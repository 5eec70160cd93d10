#include "hooks/process_modules.h"

#include <cstdint>
#include <cstring>

#include "hooks/pe_layout.h"
#include "platform/loader_list.h"
#include "platform/text.h"

namespace {

// The check searches as many modules as a 4096-byte list of 32-bit handles holds.
const size_t kModulesSearched = 1024;
const uint64_t k32BitAddressSpaceEnd = 0x100000000ull;
// No 64-bit Windows maps user memory at or above the upper half of
// canonical x64 addresses.
const uint64_t k64BitAddressSpaceEnd = 0x800000000000ull;

DWORD BytesOf(const std::vector<HMODULE>& handles) { return static_cast<DWORD>(handles.size() * sizeof(HMODULE)); }

}  // namespace

bool ProcessModules::List(HANDLE process) {
  if (!ListByHandles(process)) {
    // Without the call (Windows XP x64), the process's own 32-bit loader
    // list is the one record of its 32-bit modules.
    if (!platform::ReadThroughWow64(width_) || listError_ != ERROR_PROC_NOT_FOUND ||
        !ListWow64LoaderModules(process, kModulesSearched, modules_))
      return false;
  }
  if (platform::ReadThroughWow64(width_)) {
    const Wow64SystemFolders folders;
    for (ListedModule& module : modules_) folders.FileOf(module.path, module.filePath);
  }
  listed_ = true;
  return true;
}

bool ProcessModules::ListByHandles(HANDLE process) {
  std::vector<HMODULE> handles(kModulesSearched);
  DWORD needed = 0;
  auto enumerate = [&] {
    if (platform::EnumModulesOfWidth(process, width_, handles.data(), BytesOf(handles), &needed)) return true;
    listError_ = GetLastError();
    return false;
  };
  if (!enumerate()) return false;
  // Every module is listed, so that the count the system gives and the list always agree.
  if (needed > BytesOf(handles)) {
    handles.resize(needed / sizeof(HMODULE));
    if (!enumerate()) return false;
  }
  if (needed < BytesOf(handles)) handles.resize(needed / sizeof(HMODULE));
  const platform::ModuleInventory inventory(process, width_, handles.size());
  if (handles.size() > kModulesSearched) handles.resize(kModulesSearched);

  modules_.assign(handles.size(), ListedModule{});
  for (size_t k = 0; k < handles.size(); ++k) {
    ListedModule& module = modules_[k];
    module.base = reinterpret_cast<uintptr_t>(handles[k]);
    wchar_t wide[MAX_PATH];
    // Older systems leave a cut name unterminated: the count says how much there is.
    const DWORD units = inventory.FileName(handles[k], wide, MAX_PATH);
    NameModule(wide, units, module);
  }
  return true;
}

void NameModule(const wchar_t* wide, size_t units, ListedModule& module) {
  module.named = false;
  module.pathInAnsi = false;
  module.path[0] = 0;
  if (units > MAX_PATH - 1) units = MAX_PATH - 1;
  std::memcpy(module.widePath, wide, units * sizeof(wchar_t));
  module.widePath[units] = 0;
  BOOL lossy = FALSE;
  const int written = units ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(units),
                                                  module.path, MAX_PATH - 1, nullptr, &lossy)
                            : 0;
  if (written > 0) {
    module.path[written] = 0;
    module.named = true;
    module.pathInAnsi = !lossy;
  }
  std::memcpy(module.filePath, module.path, MAX_PATH);
}

bool ProcessModules::CannotListWidth() const {
  return !listed_ && platform::ReadThroughWow64(width_) && listError_ == ERROR_PROC_NOT_FOUND;
}

uint64_t ProcessModules::AddressSpaceEnd() const {
  return width_ == platform::ProcessWidth::k64Bit ? k64BitAddressSpaceEnd : k32BitAddressSpaceEnd;
}

ListedModule* ProcessModules::Find(const char* libraryFileName) {
  for (ListedModule& module : modules_) {
    if (!module.named) continue;
    const char* name = std::strrchr(module.path, '\\');
    if (platform::AsciiEqualNoCase(name ? name + 1 : module.path, libraryFileName)) return &module;
  }
  return nullptr;
}

WORD ProcessModules::ImageKind() const {
  return width_ == platform::ProcessWidth::k64Bit ? kMagicPe32Plus : kMagicPe32;
}

const LoadedImage* ProcessModules::Image(HANDLE process, ListedModule& module) {
  if (module.imageRead == 0)
    module.imageRead = ReadLoadedImage(process, module.base, AddressSpaceEnd(), ImageKind(), &module.image) ? 1 : -1;
  return module.imageRead == 1 ? &module.image : nullptr;
}

std::vector<const ListedModule*> ProcessModules::Unnamed() const {
  std::vector<const ListedModule*> unnamed;
  for (const ListedModule& module : modules_)
    if (!module.named) unnamed.push_back(&module);
  return unnamed;
}
