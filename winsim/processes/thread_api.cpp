// Threads of the tool's own process, each run on a real std::thread, and the
// calls any thread handle takes: exit codes and priorities.
//
// A thread handle names the thread's shared record, so a thread that outlives
// its handles keeps running. The machine keeps every std::thread it started
// and joins them when it is destroyed: a simulated thread must end on its own
// (the simulation cannot stop one), and joining is the only way it cannot
// touch a machine that is gone. A winsim::UnmodeledCall (or any exception)
// thrown on a simulated thread is carried to whoever waits on the thread or
// asks its exit code, so the test still fails; one nobody asked for ends the
// test program with a message when the machine goes.
#include <exception>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// The model thread the calling host thread runs; nullptr on the test's own
// thread, which is the main thread of the tool's process.
thread_local std::shared_ptr<Thread> t_self;

const uint32_t kAllThreadAccess = 0x001FFFFF;

bool IsPriority(int value) {
  return value == THREAD_PRIORITY_IDLE || value == THREAD_PRIORITY_TIME_CRITICAL ||
         (value >= THREAD_PRIORITY_LOWEST && value <= THREAD_PRIORITY_HIGHEST);
}

// The thread a handle names; nullptr for a value that names no open handle.
// A handle that names something else fails loudly.
std::shared_ptr<ThreadHandle> ResolveThread(HANDLE handle) {
  auto thread = ThreadHandleOf(handle);
  if (thread || handle == GetCurrentThread()) return thread;
  auto object = Machine::Current().handles.Find(HandleValue(handle));
  if (object) Unmodeled(std::string("a thread call on a ") + object->Kind());
  return nullptr;
}

}  // namespace

std::shared_ptr<ThreadHandle> ThreadHandleWith(const void* handle, uint32_t right) {
  auto named = ThreadHandleOf(handle);
  return HandleAdmits(handle, named != nullptr, named && (named->access & right), "thread") ? named : nullptr;
}

std::shared_ptr<Thread> CurrentThread() {
  if (t_self) return t_self;
  return Machine::Current().processes.Self().threads.front();
}

std::shared_ptr<ThreadHandle> ThreadHandleOf(const void* handle) {
  Machine& machine = Machine::Current();
  if (handle == GetCurrentThread()) {
    auto current = std::make_shared<ThreadHandle>();
    current->access = kAllThreadAccess;
    current->process = machine.processes.Find(machine.processes.selfId);
    current->thread = CurrentThread();
    return current;
  }
  return machine.handles.Get<ThreadHandle>(HandleValue(handle));
}

// For the machine's destructor, before the product's process-wide objects
// go: a thread still running may be using them.
void JoinSimulatedThreads(Machine& machine) { machine.processes.JoinHostThreads(); }

}  // namespace winsim

using winsim::Machine;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (security) winsim::Unmodeled("CreateThread with security attributes");
  if (stackSize) winsim::Unmodeled("CreateThread with a stack size");
  if (creationFlags) winsim::Unmodeled("CreateThread with creation flags");
  if (!startAddress) winsim::Unmodeled("CreateThread without a start routine");

  Machine& machine = Machine::Current();
  winsim::Process& self = machine.processes.Self();
  // The start address the tool's process reports: the routine's address,
  // of which a 32-bit process has the low 32 bits.
  uint64_t routineAddress = reinterpret_cast<uintptr_t>(startAddress);
  uint64_t parameterWord = reinterpret_cast<uintptr_t>(parameter);
  if (!winsim::kTool64Bit) {
    routineAddress &= 0xFFFFFFFFu;
    parameterWord &= 0xFFFFFFFFu;
  }
  uint32_t id = self.AddThread(routineAddress, 0x4000, parameterWord).id;  // runs onThreadCreated first
  std::shared_ptr<winsim::Thread> state = self.FindThread(id);
  state->hostRun = true;
  auto handle = std::make_shared<winsim::ThreadHandle>();
  handle->access = winsim::kAllThreadAccess;
  handle->process = machine.processes.Find(machine.processes.selfId);
  handle->thread = state;
  uintptr_t value = machine.handles.Insert(handle);
  machine.processes.StartHostThread([state, startAddress, parameter] {
    winsim::t_self = state;
    DWORD code = 0;
    std::exception_ptr failure;
    try {
      code = startAddress(parameter);
    } catch (...) {
      failure = std::current_exception();
    }
    state->End(code, failure);
    winsim::t_self.reset();
  });
  if (threadId) *threadId = id;
  return winsim::ToHandle<HANDLE>(value);
}

DWORD GetCurrentThreadId() { return winsim::CurrentThread()->id; }

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto named = winsim::ResolveThread(thread);
  if (!named) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!exitCode) winsim::Unmodeled("GetExitCodeThread without a place for the code");
  if (!(named->access & (THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION)))
    return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  named->thread->RethrowFailure();
  *exitCode = named->thread->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto named = winsim::ResolveThread(thread);
  if (!named) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  named->thread->NoteRequestedPriority(priority);
  if (!(named->access & (THREAD_SET_INFORMATION | THREAD_SET_LIMITED_INFORMATION)))
    return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!winsim::IsPriority(priority)) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  named->thread->SetPriority(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto named = winsim::ResolveThread(thread);
  if (!named) return winsim::Fail(ERROR_INVALID_HANDLE, THREAD_PRIORITY_ERROR_RETURN);
  if (!(named->access & (THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION)))
    return winsim::Fail(ERROR_ACCESS_DENIED, THREAD_PRIORITY_ERROR_RETURN);
  if (named->thread->fails.priority) return winsim::Fail(named->thread->fails.priority, THREAD_PRIORITY_ERROR_RETURN);
  return named->thread->Priority();
}
