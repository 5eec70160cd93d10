#include "threads/worm_threads.h"

#include <cstdint>
#include <memory>
#include <new>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/remote_process.h"
#include "threads/native_calls.h"
#include "threads/process_names.h"
#include "threads/remote_layouts.h"
#include "threads/start_frames.h"
#include "threads/start_routine.h"

platform::ProcessWide<std::vector<uint32_t>> g_WormThreadList;

namespace {

// What one run's thread scan keeps beside g_WormThreadList.
struct WormThreadScan {
  std::vector<WormThreadFinding> findings;  // in the order of g_WormThreadList
  bool unreadProcess = false;               // a process it had to judge could not be read
  bool framesUnknown = false;               // the start frames did not hold for one
  bool queryLookedUp = false;
  NtQueryInformationThreadFn query = nullptr;
};

platform::ProcessWide<WormThreadScan> g_WormThreadScan;

// The system's account of a thread's stack agrees with the base its
// information block gives (which the process can write): the word below
// the base and the stack pointer lie in one committed allocation, and the
// base is where that allocation ends.
bool StackEndsAtBase(HANDLE process, uint64_t stackPointer, uint64_t stackBase) {
  platform::RemoteRegion top, pointer, above;
  if (stackBase == 0 || !platform::QueryRemoteRegion(process, stackBase - 1, top) || top.state != MEM_COMMIT)
    return false;
  if (stackPointer < stackBase && (!platform::QueryRemoteRegion(process, stackPointer, pointer) ||
                                   pointer.state != MEM_COMMIT || pointer.allocationBase != top.allocationBase))
    return false;
  return !platform::QueryRemoteRegion(process, stackBase, above) || above.state == MEM_FREE ||
         above.allocationBase != top.allocationBase;
}

}  // namespace

NtQueryInformationThreadFn WormScanQuery() {
  WormThreadScan& scan = g_WormThreadScan.get();
  if (!scan.queryLookedUp) {
    scan.query = FindNtQueryInformationThread();
    scan.queryLookedUp = true;
  }
  return scan.query;
}

StackReading InspectThreadStack(HANDLE thread, CProcessInfo& process, DWORD threadId, const StartFrameRule& rule) {
  const ProcessView& view = process.view;
  StackReading reading;
  uint64_t stackBase = 0;
  if (!view.StackBase(WormScanQuery(), thread, process.process.Get(), stackBase)) {
    reading.outcome = StackReading::kNoStackBase;
    return reading;
  }

  // Suspended only for the moment its registers are read; resumed only when
  // this suspension took, as a resume would otherwise undo another's.
  uint64_t stackPointer = 0;
  bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
  bool haveContext = view.StackPointer(thread, stackPointer);
  if (suspended) ResumeThread(thread);
  if (!haveContext) {
    reading.outcome = StackReading::kNoRegisters;
    return reading;
  }
  reading.stackPointer = stackPointer;
  reading.stackBase = stackBase;
  if (stackPointer > stackBase) {
    reading.outcome = StackReading::kOutsideStack;
    return reading;
  }
  if (!StackEndsAtBase(process.process.Get(), stackPointer, stackBase)) {
    reading.outcome = StackReading::kBaseNotStackEnd;
    return reading;
  }

  reading.outcome = StackReading::kNoStack;
  const uint64_t bytes = stackBase - stackPointer;
  const size_t wordBytes = view.WordBytes();
  if (bytes / wordBytes + 2 > SIZE_MAX / sizeof(uint64_t)) return reading;
  const size_t count = static_cast<size_t>(bytes / wordBytes);
  // Whole words, so the dump of a stack pointer off a word boundary stays inside the copy.
  const size_t copied = static_cast<size_t>((bytes + wordBytes - 1) / wordBytes);
  std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[copied * wordBytes + 1]());
  std::unique_ptr<uint64_t[]> stack(new (std::nothrow) uint64_t[copied + 1]());
  if (!raw || !stack) return reading;
  if (bytes && !platform::ReadRemote(process.process.Get(), stackPointer, raw.get(), static_cast<size_t>(bytes)))
    return reading;
  for (size_t k = 0; k < copied; ++k) stack[k] = WordAt(raw.get(), k * wordBytes, wordBytes);
  raw.reset();

  DumpThreadStack(process, threadId, stackPointer, stack.get(), stackBase);
  reading.outcome = StackReading::kRead;
  reading.frameFound = MatchStartFrame(stack.get(), count, rule, reading.startAddress);
  return reading;
}

void NoteThreadUnread() { g_WormThreadScan.get().unreadProcess = true; }

void NoteStartFramesUnknownForProcess() { g_WormThreadScan.get().framesUnknown = true; }

void ListWormThread(const WormThreadFinding& finding, const wchar_t* imagePath) {
  g_WormThreadList.get().push_back(finding.threadId);
  g_WormThreadScan.get().findings.push_back(finding);
  RecordWormThread(finding.threadId, finding.processId, imagePath, finding.startAddress);
  CDebugAgent::GetInstance()->Print(1, L"KARVELON thread found, ThreadId: [%d] ( in process [%d])\n\n",
                                    static_cast<int>(finding.threadId), static_cast<int>(finding.processId));
}

int FindWormThreads(const wchar_t* fragment, const wchar_t* name) {
  WormThreadScan& scan = g_WormThreadScan.get();
  ProcessInfoList list;
  if (!BuildProcessList(list)) {
    scan.unreadProcess = true;
    return 0;
  }
  CProcessNames names;
  names.Take();
  const DWORD self = GetCurrentProcessId();
  int found = 0;
  for (auto& record : list) {
    // What the tool cannot read of itself hides no worm thread.
    bool counts = record->processId != self;
    // A process this build does not read is not read at all, so no pair selects it.
    if (!record->LeftUnread() && PairSelects(*record, name, fragment)) {
      if (record->LoadModuleList())
        found |= record->ScanThreads();
      else if (record->process && counts)
        scan.unreadProcess = true;
      continue;
    }
    // One this pair would select but for what could not be read. Only a
    // pair that names its process counts them: with no name, every process
    // that refuses reading (the System process, protected ones) would.
    if (counts && name[0] && !record->WhollyRead() && names.MayBeNamed(record->processId, name))
      scan.unreadProcess = true;
  }
  return found;
}

void BeginWormThreadScan() {
  g_WormThreadList.get().clear();
  g_WormThreadScan.get() = WormThreadScan{};
}

int EndWormThreadScan() {
  const WormThreadScan& scan = g_WormThreadScan.get();
  if (scan.framesUnknown) WarnStartFramesUnknown();
  if (scan.unreadProcess)
    ReportWarning(
        L"Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is "
        L"incomplete.\n");
  return scan.framesUnknown || scan.unreadProcess ? 0 : 1;
}

const WormThreadFinding* FindWormThreadFinding(uint32_t threadId) {
  for (const WormThreadFinding& finding : g_WormThreadScan.get().findings)
    if (finding.threadId == threadId) return &finding;
  return nullptr;
}
