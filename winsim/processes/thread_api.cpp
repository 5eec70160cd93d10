// Threads of the tool's own process, each run on a real std::thread.
//
// A thread handle names the thread's shared state, so a thread that outlives
// its handles keeps running. The machine keeps every std::thread it started
// and joins them when it is destroyed: a simulated thread must end on its own
// (the simulation cannot stop one), and joining is the only way it cannot
// touch a machine that is gone. A winsim::UnmodeledCall (or any exception)
// thrown on a simulated thread is carried to whoever waits on the thread or
// asks its exit code, so the test still fails; one nobody asked for ends the
// test program with a message when the machine goes.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <thread>

#include "winsim/core/internal.h"
#include "winsim/core/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

const uint32_t kMainThreadId = 0x1F8;

struct SimulatedThread : KernelObject {
  uint32_t id = 0;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  uint32_t exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  std::exception_ptr failure;
  bool failureSeen = false;

  const char* Kind() const override { return "thread"; }
  bool Waitable() const override { return true; }
  bool Wait(uint32_t milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex);
    auto isDone = [this] { return done; };
    if (milliseconds == INFINITE) ended.wait(lock, isDone);
    else if (!ended.wait_for(lock, std::chrono::milliseconds(milliseconds), isDone)) return false;
    RethrowFailure();
    return true;
  }
  // Called with `mutex` held once the thread is done.
  void RethrowFailure() {
    if (!failure) return;
    failureSeen = true;
    std::rethrow_exception(failure);
  }
};

// Per machine: the threads started, ids, and the main thread's priority.
struct ThreadRegistry {
  std::mutex mutex;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<SimulatedThread>> states;
  uint32_t nextId = 0x600;
  int mainPriority = THREAD_PRIORITY_NORMAL;

  void JoinAll() {
    for (auto& thread : threads)
      if (thread.joinable()) thread.join();
  }

  ~ThreadRegistry() {
    JoinAll();
    for (auto& state : states) {
      if (!state->failure || state->failureSeen) continue;
      try {
        std::rethrow_exception(state->failure);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "winsim: simulated thread %u failed and nobody waited for it: %s\n", state->id,
                     error.what());
      } catch (...) {
        std::fprintf(stderr, "winsim: simulated thread %u failed and nobody waited for it\n", state->id);
      }
      std::terminate();
    }
  }
};

const int kRegistryKey = 0;
ThreadRegistry& Threads() { return Machine::Current().ProcessSlot<ThreadRegistry>(&kRegistryKey); }

thread_local SimulatedThread* t_self = nullptr;

bool IsPriority(int value) {
  return value == THREAD_PRIORITY_IDLE || value == THREAD_PRIORITY_TIME_CRITICAL ||
         (value >= THREAD_PRIORITY_LOWEST && value <= THREAD_PRIORITY_HIGHEST);
}

// The thread a handle names, or nullptr for the main thread; `holder` keeps
// it alive. False for a value that names no open handle; fails loudly for a
// handle that names something else.
bool ResolveThread(HANDLE handle, SimulatedThread*& thread, std::shared_ptr<KernelObject>& holder) {
  if (handle == GetCurrentThread()) {
    thread = t_self;
    return true;
  }
  holder = Machine::Current().handles.Find(HandleValue(handle));
  if (!holder) return false;
  thread = dynamic_cast<SimulatedThread*>(holder.get());
  if (!thread) Unmodeled(std::string("a thread call on a ") + holder->Kind());
  return true;
}

}  // namespace

// For the machine's destructor, before the product's process-wide objects
// go: a thread still running may be using them.
void JoinSimulatedThreads(Machine& machine) {
  auto& registry = machine.ProcessSlot<ThreadRegistry>(&kRegistryKey);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    threads.swap(registry.threads);
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
}

}  // namespace winsim

using winsim::Machine;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (security) winsim::Unmodeled("CreateThread with security attributes");
  if (stackSize) winsim::Unmodeled("CreateThread with a stack size");
  if (creationFlags) winsim::Unmodeled("CreateThread with creation flags");
  if (!startAddress) winsim::Unmodeled("CreateThread without a start routine");

  auto& registry = winsim::Threads();
  auto state = std::make_shared<winsim::SimulatedThread>();
  uintptr_t handle = Machine::Current().handles.Insert(state);
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    state->id = registry.nextId;
    registry.nextId += 4;
    registry.states.push_back(state);
    registry.threads.emplace_back([state, startAddress, parameter] {
      winsim::t_self = state.get();
      DWORD code = 0;
      std::exception_ptr failure;
      try {
        code = startAddress(parameter);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> done(state->mutex);
      state->exitCode = code;
      state->failure = failure;
      state->done = true;
      state->ended.notify_all();
    });
  }
  if (threadId) *threadId = state->id;
  return winsim::ToHandle<HANDLE>(handle);
}

DWORD GetCurrentThreadId() { return winsim::t_self ? winsim::t_self->id : winsim::kMainThreadId; }

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  winsim::SimulatedThread* state;
  std::shared_ptr<winsim::KernelObject> holder;
  if (!winsim::ResolveThread(thread, state, holder)) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!exitCode) winsim::Unmodeled("GetExitCodeThread without a place for the code");
  if (!state || state == winsim::t_self) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->done) state->RethrowFailure();
  *exitCode = state->exitCode;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  winsim::SimulatedThread* state;
  std::shared_ptr<winsim::KernelObject> holder;
  if (!winsim::ResolveThread(thread, state, holder)) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!winsim::IsPriority(priority)) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!state) {
    auto& registry = winsim::Threads();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.mainPriority = priority;
  } else {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->priority = priority;
  }
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  winsim::SimulatedThread* state;
  std::shared_ptr<winsim::KernelObject> holder;
  if (!winsim::ResolveThread(thread, state, holder))
    return winsim::Fail(ERROR_INVALID_HANDLE, THREAD_PRIORITY_ERROR_RETURN);
  if (!state) {
    auto& registry = winsim::Threads();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.mainPriority;
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->priority;
}
