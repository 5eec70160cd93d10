#include "threads/terminate_worm_threads.h"

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/owner.h"
#include "threads/native_calls.h"
#include "threads/remote_layouts.h"
#include "threads/worm_threads.h"

namespace {

// Whether the opened thread is still the one the scan found: the same owner
// process and the same start address.
bool IsThreadFound(NtQueryInformationThreadFn query, HANDLE thread, const WormThreadFinding* finding) {
  ThreadBasics basics = {};
  uint64_t start = 0;
  return finding && QueryThreadBasic(query, thread, basics) && basics.uniqueProcess == finding->processId &&
         QueryStartAddress(query, thread, start) && start == finding->startAddress;
}

}  // namespace

int TerminateWormThreads() {
  CDebugAgent* log = CDebugAgent::GetInstance();
  HANDLE self = GetCurrentThread();
  // A priority that cannot be read could not be put back: the walk then
  // keeps the one it has.
  int priority = GetThreadPriority(self);
  bool raised = priority != THREAD_PRIORITY_ERROR_RETURN && SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL);
  NtQueryInformationThreadFn query = WormScanQuery();
  for (uint32_t id : g_WormThreadList.get()) {
    platform::UniqueHandle thread(OpenThread(kThreadAllAccessXp, FALSE, id));
    if (!thread) {
      DWORD error = GetLastError();
      log->Print(0, L"OpenThread fail [%d] [%d]\n", static_cast<int>(id), static_cast<int>(error));
      RecordTermination(id, false);
      continue;
    }
    log->Print(1, L"Terminate thread [%d] ", static_cast<int>(id));
    const WormThreadFinding* finding = FindWormThreadFinding(id);
    if (!IsThreadFound(query, thread.Get(), finding)) {
      log->Print(1, L"failed\n");
      log->Print(0, L"Thread [%d] is no longer the thread found in process [%d], so it was not terminated.\n",
                 static_cast<int>(id), static_cast<int>(finding ? finding->processId : 0));
      RecordTermination(id, false);
      continue;
    }
    log->Commit();
    bool terminated = TerminateThread(thread.Get(), 0) != 0;
    log->Print(1, terminated ? L"success\n" : L"failed\n");
    RecordTermination(id, terminated);
  }
  if (raised) SetThreadPriority(self, priority);
  return 1;
}
