// The process list, process lifetimes and the handles that name processes.
#include <chrono>
#include <cstdio>

#include "winsim/core/text.h"
#include "winsim/processes/process_layout.h"

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {

namespace {
// An unbounded wait that nobody ends would hang the test run; fail it instead.
const auto kLongestRealWait = std::chrono::seconds(10);

}  // namespace

// The running state and the exit code have a mutex of their own, separate from listMutex, which
// guards the lists.
bool Process::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

uint32_t Process::ExitCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exitCode_;
}

void Process::End(uint32_t exitCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first end wins: a later call neither changes the exit code nor wakes anyone.
  if (!running_) return;
  running_ = false;
  exitCode_ = exitCode;
  ended_.notify_all();
}

// Runs the hook first, then waits. With 0 milliseconds it only reports whether the process has
// ended by then.
bool Process::WaitForEnd(uint32_t milliseconds) {
  // Called before mutex_ is taken: the hook may end the process, and End locks the same mutex,
  // which is not recursive.
  if (Running() && whileWaitedFor) whileWaitedFor(*this);
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked before sleeping and after each wake-up, so an end that came earlier is not missed and
  // a spurious wake-up does not count.
  auto hasEnded = [this] { return !running_; };
  if (milliseconds != INFINITE)
    return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), hasEnded);
  // An INFINITE wait gets kLongestRealWait of real time, after which it is reported as a failure.
  if (!ended_.wait_for(lock, kLongestRealWait, hasEnded))
    Unmodeled("an unbounded wait on a process that nothing ends");
  return true;
}

// The tool's process has the fixed selfId, but its main thread draws the first id from the
// counter, 0x1000.
Processes::Processes() : libraries(BuiltInLibraries()) {
  auto self = std::make_shared<Process>();
  self->id = selfId;
  // The 64-bit build is the file beside the 32-bit one that starts it.
  self->imagePath = kTool64Bit ? L"C:\\work\\KarvelonRemover64.exe" : L"C:\\work\\KarvelonRemover.exe";
  self->commandLine = L"KarvelonRemover.exe";
  self->needsDebugPrivilege = false;
  list.push_back(self);
  LayOutProcess(*self, *this, kToolKind);
}

// Returns the value before the addition: 0x1000, 0x1004, 0x1008. It is atomic, so threads that ask
// at the same time get different ids.
uint32_t Processes::NextId() { return nextId_.fetch_add(4); }

Process& Processes::Add(const std::wstring& imagePath, const std::wstring& commandLine, ProcessKind kind) {
  // The process draws its id before its main thread does, so on a new machine the first one added
  // has 0x1004 and its thread 0x1008.
  return AddWithId(NextId(), imagePath, commandLine, kind);
}

Process& Processes::AddWithId(uint32_t id, const std::wstring& imagePath, const std::wstring& commandLine,
                              ProcessKind kind) {
  // Ids of threads count as well, including those of ended threads that are still listed.
  if (Find(id) || FindThread(id)) Unmodeled("a process id already in use");
  auto process = std::make_shared<Process>();
  process->id = id;
  process->parentId = 0;
  process->imagePath = imagePath;
  process->commandLine = commandLine;
  // Laid out before it is listed, so a layout that fails by an exception leaves no half-made
  // process in the list.
  LayOutProcess(*process, *this, kind);
  // Finds the first process with a higher id: id 4 goes in front of the tool's 0x1F4.
  auto at = list.begin();
  while (at != list.end() && (*at)->id < id) ++at;
  list.insert(at, process);
  return *process;
}

// Finds ended threads too, as they stay in their process's list.
std::shared_ptr<Thread> Processes::FindThread(uint32_t id) const {
  for (const auto& process : list)
    if (auto thread = process->FindThread(id)) return thread;
  return nullptr;
}

std::shared_ptr<Process> Processes::OwnerOf(uint32_t threadId) const {
  for (const auto& process : list)
    if (process->FindThread(threadId)) return process;
  return nullptr;
}

Thread& Process::MainThread() {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  if (threads.empty()) Unmodeled("a process without threads");
  return *threads.front();
}

std::shared_ptr<Thread> Process::FindThread(uint32_t threadId) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  for (const auto& thread : threads)
    if (thread->id == threadId) return thread;
  return nullptr;
}

void Processes::StartHostThread(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(hostMutex_);
  hostThreads_.emplace_back(std::move(body));
}

void Processes::JoinHostThreads() {
  // Must come before the joins, which would otherwise wait for threads that are themselves waiting
  // for machine time.
  clock.Release();  // a thread that spends machine time nobody else gives it ends now
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(hostMutex_);
    // The list is emptied under the lock and joined without it, so a thread that is still running
    // can call StartHostThread without blocking against this one.
    threads.swap(hostThreads_);
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
  // Failures are looked at only after the joins, when the host threads taken above can add no
  // more.
  Process& self = Self();
  for (const auto& thread : self.threads) {
    std::exception_ptr failure = thread->UnseenFailure();
    if (!failure) continue;
    try {
      // Rethrowing is how the message is reached, since an exception_ptr does not give access to
      // the exception it holds.
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "winsim: simulated thread %u failed and nobody waited for it: %s\n", thread->id,
                   error.what());
    } catch (...) {
      std::fprintf(stderr, "winsim: simulated thread %u failed and nobody waited for it\n", thread->id);
    }
    // Reached for the first failure found, so later ones are not printed.
    std::terminate();
  }
}

std::shared_ptr<Process> Processes::Find(uint32_t id) const {
  for (const auto& process : list)
    if (process->id == id) return process;
  return nullptr;
}

Process& Processes::Self() const {
  auto self = Find(selfId);
  if (!self) Unmodeled("a machine without the tool's own process");
  return *self;
}

void Processes::End(uint32_t id, uint32_t exitCode) {
  if (id == selfId) Unmodeled("ending the tool's own process");
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->id != id) continue;
    (*it)->End(exitCode);
    // Waiters are woken before the record leaves the list. Handles share ownership and can still
    // read the exit code. The erase invalidates the iterator, so the loop must not go on.
    list.erase(it);
    return;
  }
  Unmodeled("ending a process that does not exist");
}

void Processes::SetProgram(const std::wstring& imagePath, Program program) {
  for (auto& entry : programs_) {
    if (EqualNoCase(entry.first, imagePath)) {
      // A path has one entry at most: installing a program again replaces the old one.
      entry.second = std::move(program);
      return;
    }
  }
  programs_.emplace_back(imagePath, std::move(program));
}

// The pointer refers into the list of programs, so a later SetProgram can change what it points to
// or make it invalid.
const Program* Processes::ProgramFor(const std::wstring& imagePath) const {
  for (const auto& entry : programs_)
    if (EqualNoCase(entry.first, imagePath)) return &entry.second;
  return nullptr;
}

bool ProcessHandle::Wait(uint32_t milliseconds) { return process->WaitForEnd(milliseconds); }
bool StartedThreadHandle::Wait(uint32_t milliseconds) { return process->WaitForEnd(milliseconds); }

std::shared_ptr<Process> ProcessOfHandle(const void* handle) {
  Machine& machine = Machine::Current();
  // The pseudo-handle is a constant and not an entry of the handle table, so it is compared before
  // the lookup.
  if (handle == GetCurrentProcess()) return machine.processes.Find(machine.processes.selfId);
  auto named = machine.handles.Get<ProcessHandle>(HandleValue(handle));
  return named ? named->process : nullptr;
}

std::shared_ptr<ProcessHandle> ProcessHandleOf(const void* handle) {
  Machine& machine = Machine::Current();
  if (handle == GetCurrentProcess()) {
    // Made anew for each call and not entered in the handle table.
    auto self = std::make_shared<ProcessHandle>();
    self->processId = machine.processes.selfId;
    self->access = 0x001FFFFF;  // every right a process grants
    self->process = machine.processes.Find(machine.processes.selfId);
    return self;
  }
  return machine.handles.Get<ProcessHandle>(HandleValue(handle));
}

bool RefusedWithoutDebugPrivilege(const Process& process, uint32_t desiredAccess, uint32_t grantedWithoutDebug) {
  return process.needsDebugPrivilege && !Machine::Current().token.IsEnabled(L"SeDebugPrivilege") &&
         (desiredAccess & ~grantedWithoutDebug) != 0;
}

bool HandleAdmits(const void* handle, bool named, bool rightsHeld, const char* kind) {
  if (!named) {
    // A handle that exists but is of another kind is reported as unmodeled, and only an unknown
    // one gives the ordinary error. The handle is checked before the rights, so
    // ERROR_ACCESS_DENIED implies a handle of the right kind.
    if (Machine::Current().handles.Find(HandleValue(handle)))
      Unmodeled(std::string("a ") + kind + " call on a handle of another kind");
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!rightsHeld) {
    SetLastErrorValue(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::shared_ptr<ProcessHandle> ProcessHandleWith(const void* handle, uint32_t rights) {
  auto named = ProcessHandleOf(handle);
  // Every bit of `rights` must be present, not just one of them. The test of `named` comes first
  // so that a null handle is not read.
  return HandleAdmits(handle, named != nullptr, named && (named->access & rights) == rights, "process") ? named : nullptr;
}

// Waits for this one thread, unlike StartedThreadHandle, whose wait lasts until the process ends.
bool ThreadHandle::Wait(uint32_t milliseconds) { return thread->WaitForEnd(milliseconds); }

}  // namespace winsim
