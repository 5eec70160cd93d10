#include "threads/worm_threads.h"

#include <memory>
#include <new>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "threads/learn_start_frames.h"
#include "threads/native_calls.h"
#include "threads/process_names.h"
#include "threads/remote_layouts.h"
#include "threads/system_info.h"

platform::ProcessWide<std::vector<uint32_t>> g_WormThreadList;

namespace {

// What one run's thread scan keeps beside g_WormThreadList.
struct WormThreadScan {
  std::vector<WormThreadFinding> findings;  // in the order of g_WormThreadList
  bool unreadProcess = false;               // a process it had to judge could not be read
  bool queryLookedUp = false;
  NtQueryInformationThreadFn query = nullptr;
};

platform::ProcessWide<WormThreadScan> g_WormThreadScan;

}  // namespace

NtQueryInformationThreadFn WormScanQuery() {
  WormThreadScan& scan = g_WormThreadScan.get();
  if (!scan.queryLookedUp) {
    scan.query = FindNtQueryInformationThread();
    scan.queryLookedUp = true;
  }
  return scan.query;
}

namespace {

// A start frame: the return slot `returnDepth` words below the top holds
// the reference, and the start address lies `argumentDepth` words below it.
// A reference of 0 (none was learnt) matches nothing, as a zero word at that
// depth is common.
bool MatchFrame(const uint32_t* stack, size_t count, size_t top, int32_t returnDepth, int32_t argumentDepth,
                uint32_t reference, uint32_t& startAddress) {
  if (reference == 0) return false;
  long long slot = static_cast<long long>(top) - returnDepth;
  long long argument = static_cast<long long>(top) - argumentDepth;
  // The word at the stack pointer itself is never a return slot.
  if (slot <= 0 || slot >= static_cast<long long>(count) || argument < 0 ||
      argument >= static_cast<long long>(count))
    return false;
  if (stack[slot] != reference) return false;
  startAddress = stack[argument];
  return true;
}

}  // namespace

int InspectThreadStack(uint32_t& startAddress, HANDLE thread, CProcessInfo& process, DWORD threadId) {
  const CSystemInfo& system = *CSystemInfo::GetInstance();
  uint32_t stackBase = 0;
  if (!QueryStackBase(WormScanQuery(), thread, process.process.Get(), stackBase)) return 0;

  ThreadContext32 context = {};
  context.contextFlags = kContextFull;
  // Suspended only for the moment its registers are read; resumed only when
  // this suspension took, as a resume would otherwise undo another's.
  bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
  BOOL haveContext = GetThreadContext(thread, reinterpret_cast<CONTEXT*>(&context));
  if (suspended) ResumeThread(thread);
  if (!haveContext) return 0;
  uint32_t stackPointer = context.esp;
  if (stackPointer > stackBase) return 0;

  size_t bytes = stackBase - stackPointer;
  size_t count = bytes / 4;
  // Whole words, so the dump of a stack pointer off a word boundary stays inside the copy.
  std::unique_ptr<uint32_t[]> stack(new (std::nothrow) uint32_t[(bytes + 3) / 4 + 1]());
  if (!stack) return 0;
  if (bytes && !ReadRemote(process.process.Get(), stackPointer, stack.get(), bytes)) return 0;

  DumpThreadStack(process, threadId, stackPointer, stack.get(), stackBase);

  uint32_t start = 0;
  bool matched = false;
  if (const LearnedStartFrames* learned = GetLearnedStartFrames()) {
    // Learned from a thread of the tool's own: one frame, counted from the stack base.
    matched = MatchFrame(stack.get(), count, count, learned->returnDepth, learned->startDepth,
                         learned->returnAddress, start);
  } else {
    size_t top = count;
    if (system.Row().frames == StartFrameKind::kFromHighestWord && top > 0) {
      do --top;
      while (top > 0 && stack[top] == 0);
    }
    matched = MatchFrame(stack.get(), count, top, system.processStartReturnDepth, system.processStartArgumentDepth,
                         system.processStartReference, start) ||
              MatchFrame(stack.get(), count, top, system.threadStartReturnDepth, system.threadStartArgumentDepth,
                         system.threadStartReference, start);
  }
  if (!matched) return 0;
  startAddress = start;
  return 1;
}

void ListWormThread(const WormThreadFinding& finding) {
  g_WormThreadList.get().push_back(finding.threadId);
  g_WormThreadScan.get().findings.push_back(finding);
  RecordWormThread(finding.threadId, finding.processId);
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
    // A 64-bit process is not read at all, so no pair selects it.
    if (!record->native64Bit && PairSelects(*record, name, fragment)) {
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
  if (!g_WormThreadScan.get().unreadProcess) return 1;
  ReportWarning(
      L"Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is incomplete.\n");
  return 0;
}

const WormThreadFinding* FindWormThreadFinding(uint32_t threadId) {
  for (const WormThreadFinding& finding : g_WormThreadScan.get().findings)
    if (finding.threadId == threadId) return &finding;
  return nullptr;
}
