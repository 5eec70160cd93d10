// Opening any process's threads and acting on them from outside: suspending
// and ending them (their contexts: thread_context_api.cpp).
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

using winsim::Machine;

namespace winsim {
namespace {

// What a thread of another user grants an administrator whose debug
// privilege is not enabled.
const DWORD kGrantedWithoutDebug = THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// THREAD_ALL_ACCESS as systems before Vista know it; a right beyond it is
// one they refuse.
const DWORD kOlderAllAccess = 0x001F03FF;

// The running thread that has this id, with its process; nullptr when none.
// Ids of ended threads are handed out again, so an ended thread with the id
// does not count.
std::shared_ptr<Thread> RunningThreadWithId(uint32_t threadId, std::shared_ptr<Process>& owner) {
  for (const auto& process : Machine::Current().processes.list) {
    std::lock_guard<std::recursive_mutex> lock(process->listMutex);
    for (const auto& thread : process->threads) {
      if (thread->id != threadId || thread->Ended()) continue;
      owner = process;
      return thread;
    }
  }
  return nullptr;
}

}  // namespace
}  // namespace winsim

HANDLE OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId) {
  Machine& machine = Machine::Current();
  if (inheritHandle) winsim::Unmodeled("OpenThread with an inheritable handle");
  machine.processes.opens.push_back({winsim::ObjectOpen::kThread, threadId, desiredAccess});
  std::shared_ptr<winsim::Process> owner;
  // A thread that has ended is gone once its handles are; the model lets it go at once.
  auto thread = winsim::RunningThreadWithId(threadId, owner);
  if (thread && thread->onOpen) {
    // A copy: the hook may end the thread whose member it is.
    auto hook = thread->onOpen;
    hook(desiredAccess);
    thread = winsim::RunningThreadWithId(threadId, owner);
  }
  if (!thread) return winsim::Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  if (thread->fails.open) return winsim::Fail(thread->fails.open, static_cast<HANDLE>(nullptr));
  if (winsim::BeforeVista(machine) && (desiredAccess & ~winsim::kOlderAllAccess))
    return winsim::Fail(ERROR_ACCESS_DENIED, static_cast<HANDLE>(nullptr));
  if (winsim::RefusedWithoutDebugPrivilege(*owner, desiredAccess, winsim::kGrantedWithoutDebug))
    return winsim::Fail(ERROR_ACCESS_DENIED, static_cast<HANDLE>(nullptr));
  auto handle = std::make_shared<winsim::ThreadHandle>();
  handle->access = desiredAccess;
  handle->process = owner;
  handle->thread = thread;
  return winsim::ToHandle<HANDLE>(machine.handles.Insert(handle));
}

DWORD SuspendThread(HANDLE thread) {
  const DWORD failed = static_cast<DWORD>(-1);
  auto named = winsim::ThreadHandleWith(thread, THREAD_SUSPEND_RESUME);
  if (!named) return failed;
  if (named->thread->hostRun || named->thread == winsim::CurrentThread())
    winsim::Unmodeled("suspending a thread of the tool's own process");
  if (named->thread->onSuspend) {
    // A copy: the hook may end the thread whose member it is.
    auto hook = named->thread->onSuspend;
    hook();
  }
  if (named->thread->fails.suspend) return winsim::Fail(named->thread->fails.suspend, failed);
  // A thread that is ending can no longer be suspended.
  if (named->thread->Ended()) return winsim::Fail(ERROR_ACCESS_DENIED, failed);
  return named->thread->Suspend();
}

DWORD ResumeThread(HANDLE thread) {
  const DWORD failed = static_cast<DWORD>(-1);
  auto named = winsim::ThreadHandleWith(thread, THREAD_SUSPEND_RESUME);
  if (!named) return failed;
  return named->thread->Resume();
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  Machine& machine = Machine::Current();
  auto named = winsim::ThreadHandleWith(thread, THREAD_TERMINATE);
  if (!named) return FALSE;
  if (named->thread->hostRun || named->process->id == machine.processes.selfId)
    winsim::Unmodeled("TerminateThread on a thread of the tool's own process");
  if (named->thread->fails.terminate) return winsim::Fail(named->thread->fails.terminate, FALSE);
  // Ending an ended thread fails as ending an ended process does.
  if (named->thread->Ended()) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  machine.NoteChange(L"TerminateThread " + std::to_wstring(named->thread->id));
  named->thread->End(exitCode);
  machine.processes.terminations.push_back({named->thread->id, exitCode, winsim::CurrentThread()->Priority()});
  // The process ends with its last thread.
  winsim::Process& owner = *named->process;
  bool anyRunning = false;
  {
    std::lock_guard<std::recursive_mutex> lock(owner.listMutex);
    for (const auto& other : owner.threads) anyRunning = anyRunning || !other->Ended();
  }
  if (!anyRunning && machine.processes.Find(owner.id)) machine.processes.End(owner.id, exitCode);
  return TRUE;
}
