// Processes of the machine, the tool's own among them, and programs it starts.
//
// A process is a shared record so that a handle keeps it alive after it has
// ended and left the list. Programs that the tool starts are callbacks that
// a test installs for an executable path; each start is recorded.
//
// Every process, the tool's own included, has a 32-bit address space
// (address_space.h) holding its PEB (PEB+0x10: process parameters), its
// process parameters (+0x40: the command line as a counted UTF-16 string
// whose text is in the process's memory too), its module images (modules.h)
// and, per thread (threads.h), a TEB (TEB+4: stack base, TEB+8: stack limit)
// and a stack. Add lays all of that out as Windows XP places it (PEB at
// 0x7FFDF000, parameters at 0x00020000, the image at 0x00400000, ntdll.dll
// at 0x7C900000 and kernel32.dll at 0x7C800000, the main thread's stack
// below 0x00130000, TEBs from 0x7FFDE000 down); a test may then change any
// of it. The
// tool's own threads are threads of its process like any other: the host
// thread that runs the test is its main thread, CreateThread adds one that
// runs on a real thread. Ids of processes and threads come from one counter.
// The libraries the tool can load (libraries.h) appear as modules of its
// process while loaded.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winsim/core/handle_table.h"
#include "winsim/processes/address_space.h"
#include "winsim/processes/libraries.h"
#include "winsim/processes/modules.h"
#include "winsim/processes/thread_clock.h"
#include "winsim/processes/threads.h"

namespace winsim {

class Processes;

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

  // The machine's process list, for ids and the library catalog.
  Processes* processes = nullptr;
  AddressSpace memory;
  uint32_t peb = 0;                // PEB address
  uint32_t processParameters = 0;  // RTL_USER_PROCESS_PARAMETERS address
  // Lays the command line out again: its text in fresh memory of the process
  // and the counted string at parameters + 0x40 naming it.
  void LayOutCommandLine(const std::wstring& text);

  // Modules in load order, the main module first.
  std::deque<Module> modules;  // a deque: adding one keeps references valid
  // Maps an image at `base` (0: the next free place) and lists it; the image
  // holds `image` from its start and zeros after.
  Module& AddModule(const std::wstring& path, uint32_t base, uint32_t size, const std::vector<uint8_t>& image = {});
  // Maps a library of the machine's catalog at its base with its system path,
  // as every process that loads it has it, with the exports known by RVA.
  // A library already there is left as it is.
  Module& AddLibrary(const std::wstring& name, const std::vector<uint8_t>& image = {});
  // Takes the module at `base` off the list and unmaps its image.
  void RemoveModule(uint32_t base);
  // The first module whose image holds `address`; nullptr when none.
  Module* ModuleAt(uint32_t address);
  Module* ModuleNamed(const std::wstring& baseName);
  // When error is not 0, EnumProcessModules fails with it, reporting `needed`
  // as the size it needs: every call, or with onlyOnce the next one alone.
  struct {
    uint32_t error = 0;
    uint32_t needed = 0;
    bool onlyOnce = false;
  } enumModulesFailure;
  // A native 64-bit process of 64-bit Windows, seen from the tool running
  // under WOW64 (SystemSettings::wow64 set): IsWow64Process says FALSE for
  // it; its modules and their names cannot be listed (ERROR_PARTIAL_COPY);
  // its basic information names no PEB and its threads' no TEB; its threads'
  // contexts cannot be read (ERROR_INVALID_PARAMETER). That is what a 32-bit
  // reader meets.
  bool native64Bit = false;

  // Threads in creation order, the main thread first. Ended threads stay
  // listed (for a test to look at) but leave snapshots.
  std::vector<std::shared_ptr<Thread>> threads;
  // Adds a thread with a TEB and a committed stack of `stackSize` bytes.
  Thread& AddThread(uint32_t startAddress, uint32_t stackSize = 0x4000, uint32_t parameter = 0);
  Thread& MainThread();
  std::shared_ptr<Thread> FindThread(uint32_t id);
  // Called for every thread added after it is set, before a thread of the
  // tool's own process starts running its routine: a test lays out the
  // stack of a thread the tool will create.
  std::function<void(Thread& thread)> onThreadCreated;
  // Guards the lists above where the tool's own threads change them.
  mutable std::recursive_mutex listMutex;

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

// One OpenProcess or OpenThread call, whether or not it opened anything.
struct ObjectOpen {
  enum Kind { kProcess, kThread } kind;
  uint32_t id;
  uint32_t access;  // as asked for
  bool operator==(const ObjectOpen& other) const {
    return kind == other.kind && id == other.id && access == other.access;
  }
};

// One TerminateThread call that ended a thread.
struct ThreadTermination {
  uint32_t threadId;
  uint32_t exitCode;
  int callerPriority;  // the priority of the thread that called it, at that moment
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
  // The standard handles given with STARTF_USESTDHANDLES.
  const void* stdInput = nullptr;
  const void* stdOutput = nullptr;
  const void* stdError = nullptr;
  // Every other STARTUPINFOW field was zero (the standard handles aside
  // when STARTF_USESTDHANDLES is set).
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
  // Every process that exists, in id order (the tool's own first unless a
  // test adds lower ids).
  std::vector<std::shared_ptr<Process>> list;
  // When not 0, EnumProcesses fails with this error.
  uint32_t enumProcessesError = 0;

  // Adds a running process with a fresh id, its PEB, process parameters,
  // command line, main module (the image) and main thread laid out.
  Process& Add(const std::wstring& imagePath, const std::wstring& commandLine);
  // The same with a chosen id (0 and 4 as the system's idle and system
  // processes have), listed in id order.
  Process& AddWithId(uint32_t id, const std::wstring& imagePath, const std::wstring& commandLine);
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
  // Every OpenProcess and OpenThread call, in order.
  std::vector<ObjectOpen> opens;
  // Every thread TerminateThread ended, in order.
  std::vector<ThreadTermination> terminations;
  // The time waits on the tool's own threads measure.
  ThreadClock clock;

  // Ids for processes and their threads come from one counter, as on Windows.
  uint32_t NextId();

  // The thread any process has with this id; nullptr when none.
  std::shared_ptr<Thread> FindThread(uint32_t id) const;
  // The process that owns a thread; nullptr when none.
  std::shared_ptr<Process> OwnerOf(uint32_t threadId) const;

  // Libraries the tool's own process can load: the built-in catalog, then
  // what a test changed.
  std::vector<Library> libraries;
  Library* FindLibrary(const std::wstring& name);
  // Makes a library or one function of it absent.
  void RemoveLibrary(const std::wstring& name);
  void RemoveLibraryFunction(const std::wstring& library, const std::string& function);
  // Adds (or replaces) a function of a library, adding the library if needed.
  void AddLibraryFunction(const std::wstring& library, const std::string& function, FARPROC address, uint32_t rva = 0);
  // LoadLibrary counts not yet matched by FreeLibrary, by library name.
  std::map<std::wstring, uint32_t> loadCounts;

  // Host threads that run threads of the tool's own process.
  void StartHostThread(std::function<void()> body);
  // Waits for every host thread; a failure nobody saw ends the test program.
  void JoinHostThreads();

 private:
  std::vector<std::pair<std::wstring, Program>> programs_;
  std::atomic<uint32_t> nextId_{0x1000};  // the tool's threads take ids too
  std::mutex hostMutex_;
  std::vector<std::thread> hostThreads_;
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

// What a handle from CreateThread or OpenThread names.
struct ThreadHandle : KernelObject {
  uint32_t access = 0;
  std::shared_ptr<Process> process;
  std::shared_ptr<Thread> thread;
  const char* Kind() const override { return "thread"; }
  bool Waitable() const override { return true; }
  bool Wait(uint32_t milliseconds) override;
};

// True when opening `process` with `desiredAccess` is refused because it
// belongs to another user, asks for more than `grantedWithoutDebug` and the
// debug privilege is not enabled.
bool RefusedWithoutDebugPrivilege(const Process& process, uint32_t desiredAccess, uint32_t grantedWithoutDebug);

// The process a handle names (the current-process pseudo-handle included);
// nullptr for a handle that names no process.
std::shared_ptr<Process> ProcessOfHandle(const void* handle);
// The process handle (with its access) a handle names; the pseudo-handle
// gives one with every right. nullptr for a handle that names no process.
std::shared_ptr<ProcessHandle> ProcessHandleOf(const void* handle);
// The same when the handle holds every right in `rights`; otherwise nullptr
// with the last error set (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
std::shared_ptr<ProcessHandle> ProcessHandleWith(const void* handle, uint32_t rights);
// The thread handle a handle names; the current-thread pseudo-handle gives
// one with every right for the calling thread. nullptr when it names none.
std::shared_ptr<ThreadHandle> ThreadHandleOf(const void* handle);
// The calling thread's model thread.
std::shared_ptr<Thread> CurrentThread();

}  // namespace winsim
