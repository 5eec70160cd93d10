// The process list, process lifetimes and the handles that name processes.
#include <chrono>
#include "winsim/core/text.h"

#include "winsim/core/internal.h"
#include "winsim/core/machine.h"
#include "winsim/win32.h"

namespace winsim {

namespace {
// An unbounded wait that nobody ends would hang the test run; fail it instead.
const auto kLongestRealWait = std::chrono::seconds(10);

}  // namespace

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
  if (!running_) return;
  running_ = false;
  exitCode_ = exitCode;
  ended_.notify_all();
}

bool Process::WaitForEnd(uint32_t milliseconds) {
  if (Running() && whileWaitedFor) whileWaitedFor(*this);
  std::unique_lock<std::mutex> lock(mutex_);
  auto hasEnded = [this] { return !running_; };
  if (milliseconds != INFINITE)
    return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), hasEnded);
  if (!ended_.wait_for(lock, kLongestRealWait, hasEnded))
    Unmodeled("an unbounded wait on a process that nothing ends");
  return true;
}

Processes::Processes() {
  auto self = std::make_shared<Process>();
  self->id = selfId;
  self->imagePath = L"C:\\work\\KarvelonRemover.exe";
  self->commandLine = L"KarvelonRemover.exe";
  self->needsDebugPrivilege = false;
  list.push_back(self);
}

uint32_t Processes::NextId() {
  uint32_t id = nextId_;
  nextId_ += 4;
  return id;
}

Process& Processes::Add(const std::wstring& imagePath, const std::wstring& commandLine) {
  auto process = std::make_shared<Process>();
  process->id = NextId();
  process->parentId = 0;
  process->imagePath = imagePath;
  process->commandLine = commandLine;
  list.push_back(process);
  return *process;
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
    list.erase(it);
    return;
  }
  Unmodeled("ending a process that does not exist");
}

void Processes::SetProgram(const std::wstring& imagePath, Program program) {
  for (auto& entry : programs_) {
    if (EqualNoCase(entry.first, imagePath)) {
      entry.second = std::move(program);
      return;
    }
  }
  programs_.emplace_back(imagePath, std::move(program));
}

const Program* Processes::ProgramFor(const std::wstring& imagePath) const {
  for (const auto& entry : programs_)
    if (EqualNoCase(entry.first, imagePath)) return &entry.second;
  return nullptr;
}

bool ProcessHandle::Wait(uint32_t milliseconds) { return process->WaitForEnd(milliseconds); }
bool StartedThreadHandle::Wait(uint32_t milliseconds) { return process->WaitForEnd(milliseconds); }

std::shared_ptr<Process> ProcessOfHandle(const void* handle) {
  Machine& machine = Machine::Current();
  if (handle == GetCurrentProcess()) return machine.processes.Find(machine.processes.selfId);
  auto named = machine.handles.Get<ProcessHandle>(HandleValue(handle));
  return named ? named->process : nullptr;
}

}  // namespace winsim
