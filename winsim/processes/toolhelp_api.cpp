// Tool help snapshots: the threads and processes that run when it is taken.
#include <algorithm>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/toolhelp_control.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// Copies the machine's running threads and its processes at one moment and hands the copies out
// entry by entry. CreateToolhelp32Snapshot fills a Snapshot, puts it in the handle table and
// returns its handle. The four walk functions pass that handle to NextEntry, which picks the list
// and its cursor through member pointers. The cursors live in the snapshot, so callers sharing a
// handle share the position, while the thread walk and the process walk do not disturb each other.
const LONG kNormalBasePriority = 8;
const int kSettingsKey = 0;

struct Snapshot : KernelObject {
  std::vector<THREADENTRY32> threads;
  std::vector<PROCESSENTRY32W> processes;
  size_t nextThread = 0;
  size_t nextProcess = 0;
  const char* Kind() const override { return "snapshot"; }
};

// Tells two failures apart: a handle with no object behind it gives ERROR_INVALID_HANDLE, while an
// object of another kind goes to Unmodeled.
std::shared_ptr<Snapshot> SnapshotOf(HANDLE handle) {
  auto object = Machine::Current().handles.Find(HandleValue(handle));
  if (!object) return Fail(ERROR_INVALID_HANDLE, std::shared_ptr<Snapshot>());
  auto snapshot = std::dynamic_pointer_cast<Snapshot>(object);
  if (!snapshot) Unmodeled(std::string("a snapshot call on a ") + object->Kind());
  return snapshot;
}

template <class Entry>
BOOL NextEntry(HANDLE handle, Entry* out, bool first, std::vector<Entry> Snapshot::*entries, size_t Snapshot::*cursor) {
  if (!out) Unmodeled("a snapshot walk without an entry");
  auto snapshot = SnapshotOf(handle);
  if (!snapshot) return FALSE;
  // The caller must set dwSize before the call. The copy below overwrites it with the same full
  // size, so one buffer serves a whole walk.
  if (out->dwSize < sizeof(Entry)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  size_t& at = (*snapshot).*cursor;
  if (first) at = 0;
  const std::vector<Entry>& list = (*snapshot).*entries;
  // Tested after the rewind, so an empty list ends even a First call here. The cursor stays at the
  // end, and further Next calls give the same error.
  if (at >= list.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  *out = list[at++];
  return TRUE;
}

}  // namespace

ToolhelpSettings& ToolhelpOf(Machine& machine) { return machine.ProcessSlot<ToolhelpSettings>(&kSettingsKey); }

}  // namespace winsim

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (flags & ~static_cast<DWORD>(TH32CS_SNAPTHREAD | TH32CS_SNAPPROCESS))
    winsim::Unmodeled("a snapshot of heaps or modules");
  winsim::Machine& machine = winsim::Machine::Current();
  const winsim::ToolhelpSettings& settings = winsim::ToolhelpOf(machine);
  if ((flags & TH32CS_SNAPPROCESS) && settings.processSnapshotError)
    return winsim::Fail(settings.processSnapshotError, INVALID_HANDLE_VALUE);
  auto snapshot = std::make_shared<winsim::Snapshot>();
  for (const auto& process : machine.processes.list) {
    std::lock_guard<std::recursive_mutex> lock(process->listMutex);
    DWORD running = 0;
    for (const auto& thread : process->threads) {
      if (thread->Ended()) continue;
      ++running;
      THREADENTRY32 entry = {};
      entry.dwSize = sizeof(entry);
      entry.th32ThreadID = thread->id;
      entry.th32OwnerProcessID = process->id;
      // A thread of priority 2 is listed with 10, one of -1 with 7.
      entry.tpBasePri = winsim::kNormalBasePriority + thread->Priority();
      snapshot->threads.push_back(entry);
    }
    const auto& leftOut = settings.processesLeftOut;
    // Comes after the thread loop, so a left-out process loses its process entry but its threads
    // stay listed.
    if (std::find(leftOut.begin(), leftOut.end(), process->id) != leftOut.end()) continue;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    entry.th32ProcessID = process->id;
    entry.cntThreads = running;
    entry.th32ParentProcessID = process->parentId;
    entry.pcPriClassBase = winsim::kNormalBasePriority;
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    std::wstring name = process->imagePath.substr(process->imagePath.find_last_of(L'\\') + 1);
    // Leaves room for the terminator, which the zeroed entry already holds.
    name = name.substr(0, MAX_PATH - 1);
    std::copy(name.begin(), name.end(), entry.szExeFile);
    snapshot->processes.push_back(entry);
  }
  // Both lists are built whatever was asked, because cntThreads comes from the thread loop. The
  // unwanted one is emptied here.
  if (!(flags & TH32CS_SNAPTHREAD)) snapshot->threads.clear();
  if (!(flags & TH32CS_SNAPPROCESS)) snapshot->processes.clear();
  return winsim::ToHandle<HANDLE>(machine.handles.Insert(snapshot));
}

BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry) {
  return winsim::NextEntry(snapshot, entry, true, &winsim::Snapshot::threads, &winsim::Snapshot::nextThread);
}

BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry) {
  return winsim::NextEntry(snapshot, entry, false, &winsim::Snapshot::threads, &winsim::Snapshot::nextThread);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return winsim::NextEntry(snapshot, entry, true, &winsim::Snapshot::processes, &winsim::Snapshot::nextProcess);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return winsim::NextEntry(snapshot, entry, false, &winsim::Snapshot::processes, &winsim::Snapshot::nextProcess);
}
