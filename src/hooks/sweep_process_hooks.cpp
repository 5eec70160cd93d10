#include <utility>

#include "hooks/export_hook_check.h"
#include "hooks/hook_sweep.h"
#include "log/debug_agent.h"
#include "platform/win32.h"

platform::ProcessWide<std::vector<DWORD>> g_HookSweepProcessIds;

namespace {

struct HookedExport {
  const char* exportName;
  const char* libraryFileName;
};

// The entries the worm patches to keep the machine from the sites that would clean it.
const HookedExport kExports[] = {
    {"ZwQueryInformationProcess", "ntdll.dll"},
    {"sendto", "ws2_32.dll"},
    {"DnsQuery_A", "dnsapi.dll"},
    {"DnsQuery_W", "dnsapi.dll"},
    {"DnsQuery_UTF8", "dnsapi.dll"},
    {"Query_Main", "dnsapi.dll"},
    {"NetpwPathCannonicalize", "netapi32.dll"},
};

const DWORD kProcessSlots = 1024;
const DWORD kPathAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
const DWORD kCheckAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;

// ANSI text as UTF-16, for a message argument.
void ToWide(const char* text, wchar_t (&wide)[MAX_PATH]) {
  if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MAX_PATH)) wide[0] = 0;
}

platform::UniqueHandle OpenForCheck(DWORD processId) {
  return platform::UniqueHandle(OpenProcess(kCheckAccess, FALSE, processId));
}

void SweepProcess(DWORD processId, int clean) {
  platform::UniqueHandle process(OpenProcess(kPathAccess, FALSE, processId));
  if (!process) return;
  char path[MAX_PATH] = {};
  if (!GetProcessImagePath(std::move(process), path)) return;
  CDebugAgent* log = CDebugAgent::GetInstance();
  {
    wchar_t widePath[MAX_PATH];
    ToWide(path, widePath);
    log->Print(1, L"\nChecking Process : (%d)%s\n", static_cast<int>(processId), widePath);
  }

  for (const HookedExport& entry : kExports) {
    platform::UniqueHandle check = OpenForCheck(processId);
    if (!check) continue;
    if (CheckExportHook(entry.exportName, entry.libraryFileName, 0, std::move(check)) != kHookFound) continue;
    const wchar_t* status = L"";
    if (clean == 1) {
      platform::UniqueHandle restore = OpenForCheck(processId);
      bool restored =
          restore && CheckExportHook(entry.exportName, entry.libraryFileName, 1, std::move(restore)) == kHookNone;
      status = restored ? L"clean OK" : L"clean fail";
    }
    wchar_t wideName[MAX_PATH];
    ToWide(entry.exportName, wideName);
    log->Print(1, L"\t%s hooked... %s\n", wideName, status);
  }
}

}  // namespace

void SweepProcessHooks(int clean) {
  DWORD ids[kProcessSlots];
  DWORD returned = 0;
  if (!EnumProcesses(ids, sizeof ids, &returned)) return;
  std::vector<DWORD>& list = g_HookSweepProcessIds.get();
  list.assign(ids, ids + returned / sizeof(DWORD));
  for (DWORD processId : list) SweepProcess(processId, clean);
}
