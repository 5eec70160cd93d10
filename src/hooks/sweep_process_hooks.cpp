#include <string>
#include <utility>

#include "hooks/export_hook_check.h"
#include "hooks/hook_evidence.h"
#include "hooks/hook_sweep.h"
#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/format.h"
#include "platform/process_ids.h"
#include "platform/process_width.h"
#include "platform/text.h"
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
    {L"the loaded headers differ from the file's", "headersAltered"},
    {L"its path cannot be shown in the ANSI code page", "libraryPathNotAnsi"},
    {L"the library file is missing", "libraryFileMissing"},
    {L"the library file cannot be opened or is not an image", "libraryFileUnreadable"},
    {L"the file does not map the entry's bytes", "entryBytesUnreadable"},
    {L"the file's relocations of the entry cannot be applied", "relocationsUnusable"},
    {L"the entry's bytes cannot be read from the process", "entryMemoryUnreadable"},
};
const ReasonWords kPathUnreadable = {L"its path cannot be read", "libraryPathUnreadable"};

// Why a whole process was not checked, as Debug.log and Summary.json name it.
enum UnreadProcess {
  kNative64Bit,       // what a 32-bit reader sees of a 64-bit process is not its code
  kWidthUnknown,      // the 64-bit build could not tell which layout its records have
  kModulesUnlisted,   // a WOW64 process whose 32-bit modules neither a call nor its loader list gives
  kProcessUnreadable, // it cannot be opened for reading, named, or its modules listed
};
const ReasonWords kUnreadWords[] = {
    {L"a 64-bit process", "process64Bit"},
    {L"its width cannot be told", "processWidthUnknown"},
    {L"its 32-bit modules cannot be listed", "wow64ModulesUnlisted"},
    {L"it cannot be opened, named or its modules listed", "processUnreadable"},
};

// A check only reads; only a restore asks for the rights to write.
const DWORD kReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
const DWORD kRestoreAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;

// ANSI text as UTF-16, for a message argument.
void ToWide(const char* text, wchar_t (&wide)[MAX_PATH]) {
  if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MAX_PATH)) wide[0] = 0;
}


// The exports of one process that were not checked. Each is named in
// Debug.log; the summary gets one entry per library path and reason.
class UncheckedExports {
 public:
  explicit UncheckedExports(DWORD processId) : processId_(processId) {}

  void Note(const char* exportName, const UncheckedExport& unchecked) {
    const ReasonWords& words = kReasonWords[unchecked.reason];
    wchar_t wideName[MAX_PATH];
    ToWide(exportName, wideName);
    // The path as read: one the ANSI code page cannot show is still named in full.
    const wchar_t* wideLibrary = unchecked.libraryWidePath;
    const wchar_t* format = unchecked.alsoNoted ? L"Export %s of %s in process [%d] checked by content alone: %s\n"
                                                : L"Export %s of %s in process [%d] not checked: %s\n";
    CDebugAgent::GetInstance()->Print(0, format, wideName, wideLibrary, static_cast<int>(processId_), words.text);
    Record(unchecked.libraryPath, wideLibrary, words.record);
  }

  // A module of the process whose path cannot be read, named by its base.
  void NoteUnnamed(uint64_t base) {
    wchar_t where[32];
    platform::FormatWide(where, 32, L"0x%08X%08X", static_cast<unsigned>(base >> 32), static_cast<unsigned>(base));
    CDebugAgent::GetInstance()->Print(0, L"Module at %s in process [%d] not checked: %s\n", where,
                                      static_cast<int>(processId_), kPathUnreadable.text);
    const std::string key(where, where + platform::TextLength(where));
    Record(key.c_str(), where, kPathUnreadable.record);
  }

 private:
  void Record(const char* key, const wchar_t* library, const char* record) {
    std::pair<std::string, std::string> entry(key, record);
    for (const auto& seen : recorded_)
      if (seen == entry) return;
    recorded_.push_back(entry);
    RecordNotChecked(processId_, library, record);
  }

  DWORD processId_;
  std::vector<std::pair<std::string, std::string>> recorded_;
};

void NoteUnreadProcess(DWORD processId, UnreadProcess reason) {
  // Which call failed, and how, for the lines of the report that follow.
  if (reason == kProcessUnreadable)
    CDebugAgent::GetInstance()->Print(0, L"Process [%d] cannot be read: error %d\n", static_cast<int>(processId),
                                      static_cast<int>(GetLastError()));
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

// The check of one export on a fresh handle that only reads, with what the
// visit and the run have read; -1 when the process cannot be opened.
// `evidence` gets the bytes of a hook it finds.
int CheckOnNewHandle(ProcessVisit& visit, LibraryFiles& files, const HookedExport& entry,
                     RunSummary::HookEvidence* evidence) {
  platform::UniqueHandle process(OpenProcess(kReadAccess, FALSE, visit.processId));
  if (!process) return -1;
  UncheckedExport why;
  const int result = CheckExportHook(entry.exportName, entry.libraryFileName, 0, std::move(process), visit.modules,
                                     files, &why, 0, evidence);
  if (result == kHookNotChecked || why.alsoNoted) visit.unchecked.Note(entry.exportName, why);
  return result;
}

// The restore reads afresh what it acts on, on a handle that may write;
// true when the five bytes of the library the check found at `base` are
// the file's afterwards.
bool RestoreOnNewHandle(ProcessVisit& visit, const HookedExport& entry, uint64_t base) {
  platform::UniqueHandle process(OpenProcess(kRestoreAccess, FALSE, visit.processId));
  if (!process) {
    CDebugAgent::GetInstance()->Print(0, L"Process [%d] cannot be opened to write: %d\n",
                                      static_cast<int>(visit.processId), static_cast<int>(GetLastError()));
    return false;
  }
  UncheckedExport why;
  const int result =
      CheckExportHook(entry.exportName, entry.libraryFileName, 1, std::move(process), &why, visit.width, base);
  if (result == kHookLibraryGone)
    CDebugAgent::GetInstance()->Print(0, L"Process [%d]: the library of %hs is no longer where it was checked\n",
                                      static_cast<int>(visit.processId), entry.exportName);
  return result == kHookNone;
}

// A process that has ended since the list was taken has nothing to check.
bool EndedMeanwhile() { return GetLastError() == ERROR_INVALID_PARAMETER; }

void SweepProcess(DWORD processId, int clean, LibraryFiles& files) {
  platform::UniqueHandle process(OpenProcess(kReadAccess, FALSE, processId));
  if (!process) {
    if (!EndedMeanwhile()) NoteUnreadProcess(processId, kProcessUnreadable);
    return;
  }
  CDebugAgent* log = CDebugAgent::GetInstance();
  const platform::ProcessWidth width = platform::WidthOfProcess(process.Get());
  if (!platform::BuildReads(width)) {
    NoteUnreadProcess(processId, width == platform::ProcessWidth::k64Bit ? kNative64Bit : kWidthUnknown);
    return;
  }
  char path[MAX_PATH] = {};
  if (!GetProcessImagePath(std::move(process), path)) {
    NoteUnreadProcess(processId, kProcessUnreadable);
    return;
  }
  wchar_t widePath[MAX_PATH];
  ToWide(path, widePath);
  log->Print(1, L"\nChecking Process : (%d)%s\n", static_cast<int>(processId), widePath);

  ProcessVisit visit{processId, width, ProcessModules(width), UncheckedExports(processId)};
  for (const HookedExport& entry : kExports) {
    RunSummary::HookEvidence evidence;
    const int result = CheckOnNewHandle(visit, files, entry, &evidence);
    if (visit.modules.CannotListWidth()) {
      NoteUnreadProcess(processId, kModulesUnlisted);
      return;
    }
    if (result == -1 || result == kHookNoProcessMemory) {
      if (result == -1 && EndedMeanwhile()) return;
      NoteUnreadProcess(processId, kProcessUnreadable);
      return;
    }
    if (&entry == kExports)
      for (const ListedModule* module : visit.modules.Unnamed()) visit.unchecked.NoteUnnamed(module->base);
    if (result != kHookFound) continue;
    wchar_t wideName[MAX_PATH];
    ToWide(entry.exportName, wideName);
    LogHookEvidence(processId, wideName, evidence);
    const wchar_t* status = L"";
    int restoreResult = -1;
    if (clean == 1) {
      const ListedModule* checked = visit.modules.Find(entry.libraryFileName);
      const bool restored = checked && RestoreOnNewHandle(visit, entry, checked->base);
      status = restored ? L"clean OK" : L"clean fail";
      restoreResult = restored ? 1 : 0;
    }
    wchar_t wideLibrary[MAX_PATH];
    ToWide(entry.libraryFileName, wideLibrary);
    log->Print(1, L"\t%s hooked... %s\n", wideName, status);
    RecordHookedExport(processId, widePath, wideLibrary, wideName, restoreResult, evidence);
  }
}

}  // namespace

void SweepProcessHooks(int clean) {
  std::vector<DWORD>& list = g_HookSweepProcessIds.get();
  if (!platform::ListProcessIds(list)) return;
  LibraryFiles files(kExports, sizeof kExports / sizeof kExports[0]);
  for (DWORD processId : list) SweepProcess(processId, clean, files);
}
