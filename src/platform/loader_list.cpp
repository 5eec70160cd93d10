#include "platform/loader_list.h"

#include "platform/remote_process.h"

namespace platform {
namespace {

const ULONG kProcessBasicInformation = 0;

// Where the records lie in one width: PEB.Ldr, PEB_LDR_DATA's
// InMemoryOrderModuleList, and in an LDR_DATA_TABLE_ENTRY, counted from
// its InMemoryOrderLinks, the fields read (FullDllName is a counted
// string: bytes u16, room u16, then after padding the text's address).
struct LoaderLayout {
  size_t pointer;
  uint32_t pebLdr;
  uint32_t ldrMemoryOrderList;
  uint32_t dllBase, entryPoint, sizeOfImage, fullName, fullNameText;
  uint32_t entryBytesRead;
};
const LoaderLayout k32BitLoader = {4, 0x0C, 0x14, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24};
const LoaderLayout k64BitLoader = {8, 0x18, 0x20, 0x20, 0x28, 0x30, 0x38, 0x40, 0x48};
// The entry read from its links is the larger layout's at most.
const size_t kEntryRoom = 0x48;

uint64_t WordAt(const unsigned char* bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t k = width; k-- > 0;) value = value << 8 | bytes[offset + k];
  return value;
}

// The PEB of `width`: the 32-bit one of a WOW64 process seen by the 64-bit
// build, else the one ProcessBasicInformation names in the build's own width.
bool FindPeb(HANDLE process, ProcessWidth width, uint64_t& peb) {
  NtQueryInformationProcessFn query = FindNtQueryInformationProcess();
  if (!query || !BuildReads(width)) return false;
  if (ReadThroughWow64(width)) {
    uint32_t peb32 = 0;
    if (!QueryWow64Peb(query, process, peb32)) return false;
    peb = peb32;
    return true;
  }
  // PebBaseAddress follows ExitStatus, padded to a pointer.
  unsigned char basic[48] = {};
  const size_t pointer = kBuild64Bit ? 8 : 4;
  if (query(process, kProcessBasicInformation, basic, static_cast<ULONG>(6 * pointer), nullptr) != 0) return false;
  peb = WordAt(basic, pointer, pointer);
  return peb != 0;
}

// The path of an entry: `bytes` of UTF-16 at `text`.
void ReadPath(HANDLE process, uint64_t text, size_t bytes, LoaderModule& module) {
  const size_t units = bytes / 2;
  std::vector<unsigned char> raw(2 * units);
  module.named = units != 0 && text != 0 && ReadRemote(process, text, raw.data(), raw.size());
  if (!module.named) return;
  module.path.resize(units);
  for (size_t k = 0; k < units; ++k) module.path[k] = static_cast<wchar_t>(raw[2 * k] | raw[2 * k + 1] << 8);
}

}  // namespace

bool WalkLoaderList(HANDLE process, ProcessWidth width, size_t most, std::vector<LoaderModule>& modules) {
  const LoaderLayout& layout = width == ProcessWidth::k64Bit ? k64BitLoader : k32BitLoader;
  uint64_t peb = 0;
  unsigned char word[8] = {};
  if (!FindPeb(process, width, peb) || !ReadRemote(process, peb + layout.pebLdr, word, layout.pointer)) return false;
  const uint64_t ldr = WordAt(word, 0, layout.pointer);
  if (ldr == 0) return false;
  const uint64_t head = ldr + layout.ldrMemoryOrderList;
  if (!ReadRemote(process, head, word, layout.pointer)) return false;
  uint64_t link = WordAt(word, 0, layout.pointer);
  std::vector<LoaderModule> found;
  // A list that never comes back to its head (damaged, or made to loop)
  // ends after `most` modules.
  while (link != head && found.size() < most) {
    // A list that cannot be followed to its end is no list: a module missed
    // is a module not checked.
    unsigned char entry[kEntryRoom] = {};
    if (!ReadRemote(process, link, entry, layout.entryBytesRead)) return false;
    found.emplace_back();
    LoaderModule& module = found.back();
    module.base = WordAt(entry, layout.dllBase, layout.pointer);
    module.entryPoint = WordAt(entry, layout.entryPoint, layout.pointer);
    module.size = static_cast<uint32_t>(WordAt(entry, layout.sizeOfImage, 4));
    ReadPath(process, WordAt(entry, layout.fullNameText, layout.pointer), WordAt(entry, layout.fullName, 2), module);
    link = WordAt(entry, 0, layout.pointer);
  }
  modules.swap(found);
  return true;
}

namespace {
// Modules loaded between the listing and the walk; the calls answer for
// any module the walk did not reach.
const size_t kModulesLoadedMeanwhile = 64;
}  // namespace

ModuleInventory::ModuleInventory(HANDLE process, ProcessWidth width, size_t listed) : process_(process) {
  if (!WalkLoaderList(process, width, listed + kModulesLoadedMeanwhile, walked_)) walked_.clear();
  byBase_.reserve(walked_.size());
  // Where two entries claim one base, the first answers, as a walk from the head finds it.
  for (size_t k = 0; k < walked_.size(); ++k) byBase_.emplace(walked_[k].base, k);
}

const LoaderModule* ModuleInventory::Walked(HMODULE module) const {
  auto found = byBase_.find(reinterpret_cast<uintptr_t>(module));
  return found == byBase_.end() ? nullptr : &walked_[found->second];
}

DWORD ModuleInventory::FileName(HMODULE module, wchar_t* path, DWORD room) const {
  const LoaderModule* walked = module ? Walked(module) : nullptr;
  // A path that fills the room is cut differently by different systems: the call itself cuts it.
  if (!walked || !walked->named || walked->path.size() >= room) return GetModuleFileNameExW(process_, module, path, room);
  walked->path.copy(path, walked->path.size());
  path[walked->path.size()] = 0;
  return static_cast<DWORD>(walked->path.size());
}

BOOL ModuleInventory::Information(HMODULE module, MODULEINFO* info) const {
  const LoaderModule* walked = module ? Walked(module) : nullptr;
  if (!walked) return GetModuleInformation(process_, module, info, sizeof *info);
  info->lpBaseOfDll = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(walked->base));
  info->SizeOfImage = walked->size;
  info->EntryPoint = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(walked->entryPoint));
  return TRUE;
}

}  // namespace platform
