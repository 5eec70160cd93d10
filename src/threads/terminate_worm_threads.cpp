#include "threads/terminate_worm_threads.h"

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/owner.h"
#include "threads/remote_layouts.h"
#include "threads/worm_threads.h"

int TerminateWormThreads() {
  CDebugAgent* log = CDebugAgent::GetInstance();
  HANDLE self = GetCurrentThread();
  int priority = GetThreadPriority(self);
  SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL);
  for (uint32_t id : g_WormThreadList.get()) {
    platform::UniqueHandle thread(OpenThread(kThreadAllAccessXp, FALSE, id));
    if (!thread) {
      DWORD error = GetLastError();
      log->Print(0, L"OpenThread fail [%d] [%d]\n", static_cast<int>(id), static_cast<int>(error));
      RecordTermination(id, false);
      continue;
    }
    log->Print(1, L"Terminate thread [%d] ", static_cast<int>(id));
    bool terminated = TerminateThread(thread.Get(), 0) != 0;
    log->Print(1, terminated ? L"success\n" : L"failed\n");
    RecordTermination(id, terminated);
  }
  SetThreadPriority(self, priority);
  return 1;
}
