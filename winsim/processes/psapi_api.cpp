// The process list and the modules of a process: handles, names, extents, and
// the file an address maps.
//
// Names that do not fit are cut to size - 1 units and terminated, and the
// length copied is returned, as the functions document; systems before
// Vista cut such a name to size units with no terminator, and return size. An HMODULE holds a module's
// base; EnumProcessModules counts bytes of HMODULE values, so sizes are
// multiples of sizeof(HMODULE) on every host.
//
// The 64-bit tool sees a WOW64 process's two sides: EnumProcessModules
// lists its 64-bit modules (the image and WOW64's: ntdll.dll, wow64.dll,
// wow64win.dll, wow64cpu.dll), as EnumProcessModulesEx (kernel32's
// K32EnumProcessModulesEx and psapi's EnumProcessModulesEx) does with
// LIST_MODULES_DEFAULT or LIST_MODULES_64BIT; LIST_MODULES_32BIT lists the
// image and its 32-bit modules, LIST_MODULES_ALL all of them. The names of
// its 32-bit system libraries lie in SysWOW64.
#include <algorithm>
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/core/text.h"
#include "winsim/processes/libraries.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

const uint32_t kModuleRights = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// The module an HMODULE names (nullptr: the main module); nullptr with
// ERROR_INVALID_HANDLE when the process has none there.
const Module* ModuleOf(Process& process, HMODULE handle) {
  std::lock_guard<std::recursive_mutex> lock(process.listMutex);
  if (process.modules.empty()) return Fail(ERROR_INVALID_HANDLE, static_cast<const Module*>(nullptr));
  if (!handle) return &process.modules.front();
  uintptr_t base = HandleValue(handle);
  for (const Module& module : process.modules)
    if (module.base == base) return &module;
  return Fail(ERROR_INVALID_HANDLE, static_cast<const Module*>(nullptr));
}

template <class Unit>
DWORD CopyName(const std::wstring& name, Unit* out, DWORD size, bool terminateCut = true) {
  if (!out || !size) Unmodeled("a name query without room for the name");
  const bool cut = name.size() >= size;
  DWORD count = static_cast<DWORD>(std::min<size_t>(name.size(), cut && !terminateCut ? size : size - 1));
  for (DWORD k = 0; k < count; ++k) {
    if (sizeof(Unit) == 1 && name[k] > 0x7F) Unmodeled("a narrow name query for a name beyond ASCII");
    out[k] = static_cast<Unit>(name[k]);
  }
  if (count < size) out[count] = 0;
  return count;
}

template <class Unit>
DWORD ModuleName(HANDLE process, HMODULE module, Unit* out, DWORD size, bool baseName) {
  auto named = ProcessHandleWith(process, kModuleRights);
  if (!named) return 0;
  const Module* found = ModuleOf(*named->process, module);
  if (!found) return 0;
  if (named->process->native64Bit) return Fail(ERROR_PARTIAL_COPY, DWORD(0));
  if (found->nameError) return Fail(found->nameError, DWORD(0));
  return CopyName(baseName ? found->BaseName() : ReportedPath(*named->process, *found), out, size,
                  !BeforeVista(Machine::Current()));
}

// Whether a listing with `filter` shows the module. Only a WOW64 process
// has modules of two widths; Wine's has no 64-bit side to show.
bool Listed(const Process& process, const Module& module, DWORD filter) {
  if (process.kind != ProcessKind::kWow64 || &module == &process.modules.front()) return true;
  if (SettingsOf(Machine::Current()).wow64WithoutNativeSide) return !module.wow64Side;
  if (filter == LIST_MODULES_ALL) return true;
  return module.wow64Side == (filter != LIST_MODULES_32BIT);
}

BOOL ListModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed, DWORD filter) {
  if (!needed || (!modules && cb)) Unmodeled("EnumProcessModules without its buffers");
  auto named = ProcessHandleWith(process, kModuleRights);
  if (!named) return FALSE;
  Process& target = *named->process;
  if (target.native64Bit) {
    *needed = 0;
    return Fail(ERROR_PARTIAL_COPY, FALSE);
  }
  if (filter == LIST_MODULES_32BIT && target.kind == ProcessKind::k64Bit)
    Unmodeled("listing the 32-bit modules of a native 64-bit process");
  if (uint32_t error = target.enumModulesFailure.error) {
    *needed = target.enumModulesFailure.needed;
    if (target.enumModulesFailure.onlyOnce) target.enumModulesFailure.error = 0;
    return Fail(error, FALSE);
  }
  std::lock_guard<std::recursive_mutex> lock(target.listMutex);
  target.LayOutLoaderList();
  size_t room = cb / sizeof(HMODULE), count = 0;
  for (const Module& module : target.modules) {
    if (!Listed(target, module, filter)) continue;
    if (count < room) modules[count] = ToHandle<HMODULE>(module.base);
    ++count;
  }
  *needed = static_cast<DWORD>(count * sizeof(HMODULE));
  return TRUE;
}

// "\Device\HarddiskVolume<n>\..." for a path on drive letter n (C: is 1).
std::wstring DevicePath(const std::wstring& path) {
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') Unmodeled("a mapped file without a drive letter");
  wchar_t drive = UpperCase(path[0]);
  if (drive < L'C' || drive > L'Z') Unmodeled("a mapped file on drive A or B");
  return L"\\Device\\HarddiskVolume" + std::to_wstring(drive - L'C' + 1) + path.substr(2);
}

}  // namespace

std::wstring ReportedPath(const Process& process, const Module& module) {
  static const std::wstring wow64Folder = Folded(kWow64Folder) + L"\\";
  if (process.kind != ProcessKind::kWow64 || !SettingsOf(Machine::Current()).wow64NamesInSystem32 ||
      Folded(module.path).compare(0, wow64Folder.size(), wow64Folder) != 0)
    return module.path;
  return std::wstring(kSystemFolder) + module.path.substr(wow64Folder.size() - 1);
}

}  // namespace winsim

BOOL EnumProcesses(DWORD* processIds, DWORD cb, DWORD* bytesReturned) {
  if (!processIds || !bytesReturned) winsim::Unmodeled("EnumProcesses without its buffers");
  if (uint32_t error = winsim::Machine::Current().processes.enumProcessesError) return winsim::Fail(error, FALSE);
  std::vector<DWORD> ids;
  for (const auto& process : winsim::Machine::Current().processes.list) ids.push_back(process->id);
  std::sort(ids.begin(), ids.end());
  size_t count = std::min<size_t>(ids.size(), cb / sizeof(DWORD));
  std::copy(ids.begin(), ids.begin() + count, processIds);
  *bytesReturned = static_cast<DWORD>(count * sizeof(DWORD));
  return TRUE;
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
  return winsim::ListModules(process, modules, cb, needed, LIST_MODULES_DEFAULT);
}

BOOL EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed, DWORD filter) {
  if (!winsim::kTool64Bit) winsim::Unmodeled("EnumProcessModulesEx from the 32-bit tool");
  if (filter > LIST_MODULES_ALL) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  return winsim::ListModules(process, modules, cb, needed, filter);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  return winsim::ModuleName(process, module, fileName, size, false);
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
  return winsim::ModuleName(process, module, fileName, size, false);
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
  return winsim::ModuleName(process, module, baseName, size, true);
}

BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb) {
  if (!info) winsim::Unmodeled("GetModuleInformation without a record");
  auto named = winsim::ProcessHandleWith(process, winsim::kModuleRights);
  if (!named) return FALSE;
  if (cb < sizeof(MODULEINFO)) return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  const winsim::Module* found = winsim::ModuleOf(*named->process, module);
  if (!found) return FALSE;
  if (named->process->native64Bit) return winsim::Fail(ERROR_PARTIAL_COPY, FALSE);
  if (found->informationError) return winsim::Fail(found->informationError, FALSE);
  info->lpBaseOfDll = winsim::ToHandle<LPVOID>(found->base);
  info->SizeOfImage = found->size;
  info->EntryPoint = winsim::ToHandle<LPVOID>(found->entryPoint);
  return TRUE;
}

DWORD GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR fileName, DWORD size) {
  auto named = winsim::ProcessHandleWith(process, PROCESS_QUERY_INFORMATION);
  if (!named) return 0;
  uintptr_t at = winsim::HandleValue(address);
  if (!winsim::kTool64Bit && at > 0xFFFFFFFFu) winsim::Unmodeled("an address beyond the 32-bit address space");
  winsim::MemoryRegion region = named->process->memory.RegionAt(at);
  // Private and free memory map no file; Windows (and Wine) answer 59 then.
  if (region.state == MEM_FREE || region.mappedFile.empty()) return winsim::Fail(ERROR_UNEXP_NET_ERR, DWORD(0));
  return winsim::CopyName(winsim::DevicePath(region.mappedFile), fileName, size);
}
