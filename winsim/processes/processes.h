// Processes of the machine, the tool's own among them, and programs it starts.
//
// A process is a shared record so that a handle keeps it alive after it has
// ended and left the list. Programs that the tool starts are callbacks that
// a test installs for an executable path; each start is recorded.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/core/handle_table.h"

namespace winsim {

struct Process {
  uint32_t id = 0;
  uint32_t parentId = 0;
  std::wstring imagePath;    // full path of the executable
  std::wstring commandLine;  // exactly as the process received it
  // Processes of other users (system services): opening them beyond querying
  // needs the debug privilege enabled. The tool's own process and the ones it
  // started do not.
  bool needsDebugPrivilege = true;
  // Called when a wait on the still running process begins (see Program).
  std::function<void(Process& process)> whileWaitedFor;

  bool Running() const;
  uint32_t ExitCode() const;  // STILL_ACTIVE (259) while running
  // Marks the process ended (a no-op when it already has) and wakes waiters.
  void End(uint32_t exitCode);
  // True when the process has ended within `milliseconds` (0xFFFFFFFF: forever).
  bool WaitForEnd(uint32_t milliseconds);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = true;
  uint32_t exitCode_ = 259;
};

// A program a test provides for an executable file.
struct Program {
  // Runs inside CreateProcessW with the new process's command line and may
  // change the machine; returns the exit code.
  std::function<uint32_t(const std::wstring& commandLine)> main;
  // Keeps the process running after `main` returns, until the test ends it.
  bool staysRunning = false;
  // For a process that stays running: called when a wait on it begins, so a
  // test can look at the machine at that moment and end the process.
  std::function<void(Process& process)> whileWaitedFor;
};

// One CreateProcessW call with arguments the simulation models, whether or
// not it found its program.
struct ProcessStart {
  bool hasApplicationName = false;
  std::wstring applicationName;
  std::wstring commandLine;
  int inheritHandles = 0;
  uint32_t creationFlags = 0;
  const void* environment = nullptr;
  const void* currentDirectory = nullptr;
  uint32_t startupSize = 0;   // STARTUPINFOW::cb
  uint32_t startupFlags = 0;  // STARTUPINFOW::dwFlags
  uint16_t showWindow = 0;    // STARTUPINFOW::wShowWindow
  // Every other STARTUPINFOW field was zero.
  bool otherStartupFieldsZero = true;
  std::wstring imagePath;   // the file the command line names, as a full path
  uint32_t failedWith = 0;  // the error of a failed start; 0 when it started
  uint32_t processId = 0;
  uint32_t threadId = 0;
};

class Processes {
 public:
  Processes();

  const uint32_t selfId = 0x1F4;  // the tool's own process id
  // Every process that exists, the tool's own first.
  std::vector<std::shared_ptr<Process>> list;

  // Adds a running process with a fresh id.
  Process& Add(const std::wstring& imagePath, const std::wstring& commandLine);
  // nullptr when no process has this id.
  std::shared_ptr<Process> Find(uint32_t id) const;
  Process& Self() const;
  // Ends a process and takes it off the list (handles keep their record).
  void End(uint32_t id, uint32_t exitCode);

  // Installs the program run when the file at `imagePath` (a full path,
  // compared without letter case) is started. The file itself must exist in
  // the file system for a start to find it.
  void SetProgram(const std::wstring& imagePath, Program program);
  const Program* ProgramFor(const std::wstring& imagePath) const;
  // Every CreateProcessW call, in order.
  std::vector<ProcessStart> starts;

  // Ids for processes and their threads come from one counter, as on Windows.
  uint32_t NextId();

 private:
  std::vector<std::pair<std::wstring, Program>> programs_;
  uint32_t nextId_ = 0x1000;
};

// What a handle from OpenProcess or CreateProcessW names.
struct ProcessHandle : KernelObject {
  uint32_t processId = 0;
  uint32_t access = 0;
  std::shared_ptr<Process> process;
  const char* Kind() const override { return "process"; }
  bool Waitable() const override { return true; }
  bool Wait(uint32_t milliseconds) override;
};

// The main thread of a started process; signalled when the process ends.
struct StartedThreadHandle : KernelObject {
  uint32_t threadId = 0;
  std::shared_ptr<Process> process;
  const char* Kind() const override { return "thread"; }
  bool Waitable() const override { return true; }
  bool Wait(uint32_t milliseconds) override;
};

// The process a handle names (the current-process pseudo-handle included);
// nullptr for a handle that names no process.
std::shared_ptr<Process> ProcessOfHandle(const void* handle);

}  // namespace winsim
