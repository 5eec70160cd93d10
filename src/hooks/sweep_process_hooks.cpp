#include <string>
#include <utility>

#include "hooks/export_hook_check.h"
#include "hooks/hook_sweep.h"
#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/process_ids.h"
#include "platform/process_width.h"
#include "platform/win32.h"

platform::ProcessWide<std::vector<DWORD>> g_HookSweepProcessIds;

namespace {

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

// How each reason reads in Debug.log and in Summary.json.
struct ReasonWords {
  const wchar_t* text;
  const char* record;
};
// By UncheckedReason.
const ReasonWords kReasonWords[] = {
    {L"the file differs from the loaded image", "fileDiffersFromImage"},
    {L"the image headers cannot be read", "headersUnreadable"},
    {L"the entry lies outside the image", "entryOutsideImage"},
};

// Why a whole process was not checked, as Debug.log and Summary.json name it.
enum UnreadProcess {
  kNative64Bit,       // what a 32-bit reader sees of a 64-bit process is not its code
  kWidthUnknown,      // the 64-bit build could not tell which layout its records have
  kModulesUnlisted,   // a WOW64 process whose 32-bit modules neither a call nor its loader list gives
};
const ReasonWords kUnreadWords[] = {
    {L"a 64-bit process", "process64Bit"},
    {L"its width cannot be told", "processWidthUnknown"},
    {L"its 32-bit modules cannot be listed", "wow64ModulesUnlisted"},
};

const DWORD kPathAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
const DWORD kCheckAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;

// ANSI text as UTF-16, for a message argument.
void ToWide(const char* text, wchar_t (&wide)[MAX_PATH]) {
  if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MAX_PATH)) wide[0] = 0;
}

platform::UniqueHandle OpenForCheck(DWORD processId) {
  return platform::UniqueHandle(OpenProcess(kCheckAccess, FALSE, processId));
}

// The exports of one process that were not checked. Each is named in
// Debug.log; the summary gets one entry per library path and reason.
class UncheckedExports {
 public:
  explicit UncheckedExports(DWORD processId) : processId_(processId) {}

  void Note(const char* exportName, const UncheckedExport& unchecked) {
    const ReasonWords& words = kReasonWords[unchecked.reason];
    wchar_t wideName[MAX_PATH], wideLibrary[MAX_PATH];
    ToWide(exportName, wideName);
    ToWide(unchecked.libraryPath, wideLibrary);
    CDebugAgent::GetInstance()->Print(0, L"Export %s of %s in process [%d] not checked: %s\n", wideName, wideLibrary,
                                      static_cast<int>(processId_), words.text);
    std::pair<std::string, UncheckedReason> entry(unchecked.libraryPath, unchecked.reason);
    for (const auto& seen : recorded_)
      if (seen == entry) return;
    recorded_.push_back(entry);
    RecordNotChecked(processId_, wideLibrary, words.record);
  }

 private:
  DWORD processId_;
  std::vector<std::pair<std::string, UncheckedReason>> recorded_;
};

void NoteUnreadProcess(DWORD processId, UnreadProcess reason) {
  CDebugAgent::GetInstance()->Print(0, L"Process [%d] not checked: %s\n", static_cast<int>(processId),
                                    kUnreadWords[reason].text);
  RecordNotChecked(processId, nullptr, kUnreadWords[reason].record);
}

// What one visit of a process keeps between its checks.
struct ProcessVisit {
  DWORD processId;
  platform::ProcessWidth width;  // told once, when the visit starts
  ProcessModules modules;
  UncheckedExports unchecked;
};

// CheckExportHook on a fresh handle; -1 when the process cannot be opened.
// A check uses what the visit and the run have read; a restore reads afresh
// what it acts on.
int CheckOnNewHandle(ProcessVisit& visit, LibraryFiles& files, const HookedExport& entry, int restore) {
  platform::UniqueHandle process = OpenForCheck(visit.processId);
  if (!process) return -1;
  UncheckedExport why;
  int result = restore ? CheckExportHook(entry.exportName, entry.libraryFileName, 1, std::move(process), &why,
                                         visit.width)
                       : CheckExportHook(entry.exportName, entry.libraryFileName, 0, std::move(process), visit.modules,
                                         files, &why);
  if (result == kHookNotChecked) visit.unchecked.Note(entry.exportName, why);
  return result;
}

void SweepProcess(DWORD processId, int clean, LibraryFiles& files) {
  platform::UniqueHandle process(OpenProcess(kPathAccess, FALSE, processId));
  if (!process) return;
  CDebugAgent* log = CDebugAgent::GetInstance();
  const platform::ProcessWidth width = platform::WidthOfProcess(process.Get());
  if (!platform::BuildReads(width)) {
    NoteUnreadProcess(processId, width == platform::ProcessWidth::k64Bit ? kNative64Bit : kWidthUnknown);
    return;
  }
  char path[MAX_PATH] = {};
  if (!GetProcessImagePath(std::move(process), path)) return;
  wchar_t widePath[MAX_PATH];
  ToWide(path, widePath);
  log->Print(1, L"\nChecking Process : (%d)%s\n", static_cast<int>(processId), widePath);

  ProcessVisit visit{processId, width, ProcessModules(width), UncheckedExports(processId)};
  for (const HookedExport& entry : kExports) {
    const int result = CheckOnNewHandle(visit, files, entry, 0);
    if (visit.modules.CannotListWidth()) {
      NoteUnreadProcess(processId, kModulesUnlisted);
      return;
    }
    if (result != kHookFound) continue;
    const wchar_t* status = L"";
    int restoreResult = -1;
    if (clean == 1) {
      bool restored = CheckOnNewHandle(visit, files, entry, 1) == kHookNone;
      status = restored ? L"clean OK" : L"clean fail";
      restoreResult = restored ? 1 : 0;
    }
    wchar_t wideName[MAX_PATH];
    ToWide(entry.exportName, wideName);
    wchar_t wideLibrary[MAX_PATH];
    ToWide(entry.libraryFileName, wideLibrary);
    log->Print(1, L"\t%s hooked... %s\n", wideName, status);
    RecordHookedExport(processId, widePath, wideLibrary, wideName, restoreResult);
  }
}

}  // namespace

void SweepProcessHooks(int clean) {
  std::vector<DWORD>& list = g_HookSweepProcessIds.get();
  if (!platform::ListProcessIds(list)) return;
  LibraryFiles files(kExports, sizeof kExports / sizeof kExports[0]);
  for (DWORD processId : list) SweepProcess(processId, clean, files);
}
