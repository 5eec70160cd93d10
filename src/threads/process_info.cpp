#include "threads/process_info.h"

#include <cstring>
#include <new>

#include "log/debug_agent.h"
#include "platform/loader_list.h"
#include "platform/process_ids.h"
#include "platform/remote_process.h"
#include "platform/text.h"
#include "threads/native_calls.h"
#include "threads/remote_layouts.h"

namespace {

const DWORD kProcessAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE;  // 0x411
const DWORD kModuleRoom = 256;
const size_t kCommandLineBytes = 2048;

// Ends a module list that could not be read whole; returns 0.
int ReportUnreadModuleList() {
  CDebugAgent::GetInstance()->Print(0, L"\tThe module list cannot be read, so no thread of this process is judged.\n");
  return 0;
}

// What the system showed where a listed module claims a thread's start.
const wchar_t* KindShown(bool asked, const platform::RemoteRegion& shown) {
  if (!asked) return L"unknown";
  if (shown.state == MEM_FREE) return L"free";
  if (shown.state == MEM_RESERVE) return L"reserved";
  switch (shown.type) {
    case MEM_IMAGE:
      return L"image";
    case MEM_MAPPED:
      return L"mapped";
    case MEM_PRIVATE:
      return L"private";
  }
  return L"unknown";
}

}  // namespace

void CProcessInfo::LogModuleDisagreement(DWORD threadId, uint64_t address, const ModuleLookup& lookup) const {
  const ModuleEntry* entry = lookup.listedOnly;
  if (!entry) return;
  CDebugAgent* log = CDebugAgent::GetInstance();
  const wchar_t* kind = KindShown(lookup.asked, lookup.shown);
  if (view.Wide())
    log->Print(0,
               L"Thread [%d] start [%016llx]: the module list says [%s] [%016llx] [%08x], the system shows %s "
               L"memory of allocation [%016llx]\n",
               static_cast<int>(threadId), static_cast<unsigned long long>(address), entry->path,
               static_cast<unsigned long long>(entry->baseAddress), entry->size, kind,
               static_cast<unsigned long long>(lookup.shown.allocationBase));
  else
    log->Print(0,
               L"Thread [%d] start [%08x]: the module list says [%s] [%08x] [%08x], the system shows %s memory of "
               L"allocation [%08x]\n",
               static_cast<int>(threadId), static_cast<uint32_t>(address), entry->path,
               static_cast<uint32_t>(entry->baseAddress), entry->size, kind,
               static_cast<uint32_t>(lookup.shown.allocationBase));
}

CProcessInfo::CProcessInfo(DWORD id) : processId(id) {
  std::memset(imagePath, 0, sizeof imagePath);
  std::memset(commandLine, 0, sizeof commandLine);
  std::memset(baseName, 0, sizeof baseName);
  process.Reset(OpenProcess(kProcessAccess, FALSE, processId));
  if (!process) return;
  width = platform::WidthOfProcess(process.Get());
  view = ProcessView(width);
  if (!view.Readable()) return;
  if (GetModuleFileNameExW(process.Get(), nullptr, imagePath, 259)) {
    GetLongPathNameW(imagePath, imagePath, 260);
    GetModuleBaseNameW(process.Get(), nullptr, baseName, 260);
  } else {
    imagePath[0] = 0;
  }
  if (platform::FindNtQueryInformationProcess()) commandLineRead = ReadCommandLine() != 0;
}

bool CProcessInfo::WhollyRead() const {
  return process && view.Readable() && imagePath[0] && baseName[0] && commandLineRead;
}

int CProcessInfo::ReadCommandLine() {
  platform::NtQueryInformationProcessFn query = platform::FindNtQueryInformationProcess();
  if (!query) return 0;
  const CommandLineLayout& layout = view.CommandLine();
  unsigned char peb[kPebRoom];
  if (!view.ReadPeb(query, process.Get(), processId, peb)) return 0;
  unsigned char parameters[kParametersRoom];
  uint64_t parametersAddress = WordAt(peb, layout.pebProcessParameters, layout.pointerBytes);
  if (!platform::ReadRemote(process.Get(), parametersAddress, parameters, layout.parametersBytesRead)) return 0;

  const unsigned char* counted = parameters + layout.parametersCommandLine;
  size_t length = static_cast<size_t>(counted[0] | counted[1] << 8);
  if (length > kCommandLineBytes) return 0;
  unsigned char text[kCommandLineBytes] = {};
  uint64_t textAddress = WordAt(counted, layout.textAddressOffset, layout.pointerBytes);
  if (length && !platform::ReadRemote(process.Get(), textAddress, text, length)) return 0;
  // UTF-16LE units; an odd last byte is the low half of a unit.
  for (size_t k = 0; 2 * k < length; ++k) commandLine[k] = static_cast<wchar_t>(text[2 * k] | text[2 * k + 1] << 8);
  return 1;
}

int CProcessInfo::LoadModuleList() {
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Print(0, L"[%d] [%s]...\n", static_cast<int>(processId), imagePath);
  if (!process) return 0;

  HMODULE room[kModuleRoom];
  std::unique_ptr<HMODULE[]> larger;
  HMODULE* handles = room;
  DWORD offered = sizeof room;
  DWORD needed = 0;
  BOOL listed = platform::EnumModulesOfWidth(process.Get(), width, handles, offered, &needed);
  if (!listed && !(GetLastError() == ERROR_PARTIAL_COPY && needed != 0)) return ReportUnreadModuleList();
  // More modules than room: all of them are fetched.
  if (!listed || needed > offered) {
    size_t count = (needed + sizeof(HMODULE) - 1) / sizeof(HMODULE);
    larger.reset(new (std::nothrow) HMODULE[count]);
    if (!larger) return ReportUnreadModuleList();
    handles = larger.get();
    offered = static_cast<DWORD>(count * sizeof(HMODULE));
    if (!platform::EnumModulesOfWidth(process.Get(), width, handles, offered, &needed))
      return ReportUnreadModuleList();
  }

  // Judged only with every module: one left out would make its threads look
  // as if they started outside every module.
  std::vector<ModuleEntry> entries;
  DWORD count = (needed < offered ? needed : offered) / sizeof(HMODULE);
  const platform::ModuleInventory inventory(process.Get(), width, count);
  for (DWORD k = 0; k < count; ++k) {
    ModuleEntry entry = {};
    MODULEINFO info = {};
    if (!inventory.FileName(handles[k], entry.path, 259) || !inventory.Information(handles[k], &info))
      return ReportUnreadModuleList();
    entry.path[259] = 0;
    entry.baseAddress = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
    entry.size = info.SizeOfImage;
    entries.push_back(entry);
  }
  for (const ModuleEntry& entry : entries) {
    if (view.Wide())
      log->Print(0, L"\t[%s] [%016llx] [%08x]\n", entry.path, static_cast<unsigned long long>(entry.baseAddress),
                 entry.size);
    else
      log->Print(0, L"\t[%s] [%08x] [%08x]\n", entry.path, static_cast<uint32_t>(entry.baseAddress), entry.size);
  }
  modules = std::move(entries);
  return 1;
}

const ModuleEntry* CProcessInfo::FindModule(uint64_t address) const {
  for (const auto& entry : modules)
    if (entry.baseAddress <= address && address - entry.baseAddress < entry.size) return &entry;
  return nullptr;
}

CProcessInfo::ModuleLookup CProcessInfo::FindMappedModule(uint64_t address) const {
  ModuleLookup lookup;
  lookup.asked = platform::QueryRemoteRegion(process.Get(), address, lookup.shown);
  const platform::RemoteRegion& shown = lookup.shown;
  for (const auto& entry : modules) {
    if (entry.baseAddress > address || address - entry.baseAddress >= entry.size) continue;
    if (lookup.asked && shown.state == MEM_COMMIT && shown.type == MEM_IMAGE &&
        shown.allocationBase == entry.baseAddress) {
      lookup.mapped = &entry;
      lookup.listedOnly = nullptr;
      return lookup;
    }
    if (!lookup.listedOnly) lookup.listedOnly = &entry;
  }
  return lookup;
}

int BuildProcessList(ProcessInfoList& list) {
  std::vector<DWORD> ids;
  if (!platform::ListProcessIds(ids)) {
    CDebugAgent::GetInstance()->Print(1, L"EnumProcesses failed [%d]\n", static_cast<int>(GetLastError()));
    return 0;
  }
  for (DWORD id : ids) {
    if (id == 0) continue;
    std::unique_ptr<CProcessInfo> record(new (std::nothrow) CProcessInfo(id));
    if (record) list.push_back(std::move(record));
  }
  return 1;
}

bool PairSelects(const CProcessInfo& process, const wchar_t* name, const wchar_t* fragment) {
  if (name[0] && !platform::AsciiEqualNoCase(name, process.baseName)) return false;
  if (!fragment[0]) return true;
  wchar_t lowered[1025];
  size_t length = 0;
  while (length < 1024 && process.commandLine[length]) {
    lowered[length] = platform::AsciiLower(process.commandLine[length]);
    ++length;
  }
  lowered[length] = 0;
  for (const wchar_t* at = lowered; *at; ++at) {
    size_t k = 0;
    while (fragment[k] && at[k] == fragment[k]) ++k;
    if (!fragment[k]) return true;
  }
  return false;
}
