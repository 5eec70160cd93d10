// Processes of the machine, the tool's own among them, and programs it starts.
//
// A process is a shared record so that a handle keeps it alive after it has
// ended and left the list. Programs that the tool starts are callbacks that
// a test installs for an executable path; each start is recorded.
//
// Every process, the tool's own included, has an address space
// (address_space.h) holding its PEB, its process parameters (with the
// command line as a counted UTF-16 string whose text is in the process's
// memory too), its module images (modules.h) and, per thread (threads.h), a
// TEB and a stack. Add lays all of that out; a test may then change any of
// it. What kind of process Add makes (process_kind.h) decides the layout:
//
// A 32-bit process (the 32-bit tool's machine) as Windows XP places it: PEB
// at 0x7FFDF000 (PEB+0x08: image base, +0x10: process parameters),
// parameters at 0x00020000 (+0x38: image path, +0x40: command line, each a
// counted string: length, maximum length, text address), the image at
// 0x00400000, ntdll.dll at 0x7C900000 and kernel32.dll at 0x7C800000, the
// main thread's stack below 0x00130000, other stacks from 0x00500000, TEBs
// of one page from 0x7FFDE000 down (TEB+4: stack base, +8: stack limit,
// +0x18: itself, +0x20/+0x24: process and thread id, +0x30: PEB).
//
// A native 64-bit process (the 64-bit tool's machine) as Windows 7 SP1 x64
// places it: the image at 0x140000000 (where 64-bit programs are linked),
// PEB64 at 0x7FFFFFDF000 (+0x10: image base, +0x18: loader data, left 0,
// +0x20: process parameters), parameters at 0x00020000 (+0x60: image path,
// +0x70: command line, each a counted string: length, maximum length, four
// bytes of padding, the 8-byte text address), the 64-bit system libraries
// beyond 4 GB (libraries.h: ntdll.dll at 0x7FEFFD00000, kernel32.dll at
// 0x7FEFFB00000), stacks where the 32-bit ones are, TEBs of two pages from
// 0x7FFFFFDD000 down (TEB+8: stack base, +0x10: stack limit, +0x30: itself,
// +0x40/+0x48: process and thread id, +0x60: PEB).
//
// A WOW64 process (the 64-bit tool's machine) as Windows 7 SP1 x64 places
// it, in a 64-bit address space: its 32-bit view laid out as a 32-bit
// process's but with PEB32 at 0x7EFDE000 and its parameters at 0x00030000,
// its 32-bit libraries at their 32-bit places with paths in
// C:\WINDOWS\SysWOW64 and per thread a TEB32; beside it WOW64's 64-bit side:
// PEB64 at 0x7EFDF000 with 64-bit parameters (at 0x00020000) of the same
// command line, the 64-bit ntdll.dll (at its 64-bit place) and
// wow64win.dll, wow64cpu.dll, wow64.dll (0x74D00000, 0x74D60000,
// 0x74D70000), and per thread a TEB64 with a 64-bit stack of its own. Each
// thread has three pages from 0x7EFDB000 down: the TEB64, then the TEB32 at
// TEB64 + 0x2000, which TEB64+0x180C (WowTebOffset) holds; a test may write
// 0 there, as Windows before 7 leaves it.
//
// The tool's own threads are threads of its process like any other: the
// host thread that runs the test is its main thread, CreateThread adds one
// that runs on a real thread. Ids of processes and threads come from one
// counter. The libraries the tool can load (libraries.h) appear as modules
// of its process while loaded.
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
#include "winsim/processes/process_kind.h"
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
  // Rights its DACL grants nobody: an OpenProcess asking for any of them
  // fails with ERROR_ACCESS_DENIED, whatever the privileges.
  uint32_t deniedAccess = 0;
  // Called by each OpenProcess of it with the access asked for, before the
  // open is decided: a test changes the process at that moment.
  std::function<void(Process& process, uint32_t access)> onOpen;
  // Called when a wait on the still running process begins (see Program).
  std::function<void(Process& process)> whileWaitedFor;

  // The machine's process list, for ids and the library catalog.
  Processes* processes = nullptr;
  ProcessKind kind = ProcessKind::k32Bit;  // as Add laid it out
  AddressSpace memory;
  // The PEB and RTL_USER_PROCESS_PARAMETERS its own code uses: 32-bit ones
  // but of a native 64-bit process.
  uint64_t peb = 0;
  uint64_t processParameters = 0;
  // The 64-bit ones: of a native 64-bit process the same as above, of a
  // WOW64 process WOW64's own; 0 in the 32-bit tool's machine.
  uint64_t peb64 = 0;
  uint64_t processParameters64 = 0;
  // Lays the command line out again: its text in fresh memory of the process
  // and the counted string in the parameters naming it (in both of a WOW64
  // process's).
  void LayOutCommandLine(const std::wstring& text);

  // Modules in load order, the main module first.
  std::deque<Module> modules;  // a deque: adding one keeps references valid
  // Maps an image at `base` (0: the next free place) and lists it; the image
  // holds `image` from its start and zeros after. `wow64Side`: one of
  // WOW64's 64-bit modules of a WOW64 process (Module::wow64Side).
  Module& AddModule(const std::wstring& path, uint64_t base, uint32_t size, const std::vector<uint8_t>& image = {},
                    bool wow64Side = false);
  // Maps a library of the machine's catalog at its base with its system path,
  // as every process of this kind that loads it has it (libraries.h), with
  // the exports known by RVA. A library already there is left as it is.
  Module& AddLibrary(const std::wstring& name, const std::vector<uint8_t>& image = {});
  // Takes the module at `base` off the list and unmaps its image.
  void RemoveModule(uint64_t base);
  // The loader list its PEB's Ldr names (a WOW64 process's 32-bit PEB; its
  // 64-bit side has none): its modules (not WOW64's side) in list order,
  // in load order and in memory order, each with its base, entry, size and
  // full path as the name queries give them (ReportedPath); a module whose
  // name or information queries fail has no path text or base there.
  // Laid out again whenever the modules list changes and whenever it is
  // listed (EnumProcessModules), so that a test's changes to a module show;
  // a test may damage it after that.
  uint64_t loaderData = 0;
  void LayOutLoaderList();
  // The first module whose image holds `address`; nullptr when none.
  Module* ModuleAt(uint64_t address);
  Module* ModuleNamed(const std::wstring& baseName);
  // When error is not 0, EnumProcessModules fails with it, reporting `needed`
  // as the size it needs: every call, or with onlyOnce the next one alone.
  struct {
    uint32_t error = 0;
    uint32_t needed = 0;
    bool onlyOnce = false;
  } enumModulesFailure;
  // In the 32-bit tool's machine: a native 64-bit process of 64-bit
  // Windows, seen from the tool running under WOW64 (SystemSettings::wow64
  // set): IsWow64Process says FALSE for it; its modules and their names
  // cannot be listed (ERROR_PARTIAL_COPY); its basic information names no
  // PEB and its threads' no TEB; its threads' contexts cannot be read
  // (ERROR_INVALID_PARAMETER). That is what a 32-bit reader meets. The
  // 64-bit tool's machine lays such a process out as ProcessKind::k64Bit.
  bool native64Bit = false;
  // When not 0, IsWow64Process on this process fails with it.
  uint32_t wow64QueryError = 0;
  // When error is not 0, VirtualQueryEx on an address from `from` up to
  // (not including) `to` of this process fails with it.
  struct {
    uint64_t from = 0, to = 0;
    uint32_t error = 0;
  } virtualQueryFailure;

  // Threads in creation order, the main thread first. Ended threads stay
  // listed (for a test to look at) but leave snapshots.
  std::vector<std::shared_ptr<Thread>> threads;
  // Adds a thread with a TEB and a committed stack of `stackSize` bytes (a
  // WOW64 thread also WOW64's TEB64 and 64-bit stack).
  Thread& AddThread(uint64_t startAddress, uint32_t stackSize = 0x4000, uint64_t parameter = 0);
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
// The path the name queries give for a module of the process: Wine names
// a WOW64 process's 32-bit system libraries in system32, where their
// 64-bit twins lie (psapi_api.cpp).
std::wstring ReportedPath(const Process& process, const Module& module);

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
  // command line, main module (the image) and main thread laid out. Its
  // kind is the tool's own unless a test asks for a WOW64 one on the 64-bit
  // tool's machine, where the kinds of 64-bit Windows are the only ones.
  Process& Add(const std::wstring& imagePath, const std::wstring& commandLine, ProcessKind kind = kToolKind);
  // The same with a chosen id (0 and 4 as the system's idle and system
  // processes have), listed in id order.
  Process& AddWithId(uint32_t id, const std::wstring& imagePath, const std::wstring& commandLine,
                     ProcessKind kind = kToolKind);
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
  // Every name or path LoadLibrary was given, in call order, loaded or not.
  std::vector<std::wstring> loadRequests;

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
// What both of those checks do: false with the last error set when no
// handle of the kind (a handle of another kind fails loudly) or without the
// rights.
bool HandleAdmits(const void* handle, bool named, bool rightsHeld, const char* kind);
// The thread handle a handle names; the current-thread pseudo-handle gives
// one with every right for the calling thread. nullptr when it names none.
std::shared_ptr<ThreadHandle> ThreadHandleOf(const void* handle);
// The same when the handle holds `right` (one of those bits); otherwise
// nullptr with the last error set (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
std::shared_ptr<ThreadHandle> ThreadHandleWith(const void* handle, uint32_t right);
// The calling thread's model thread.
std::shared_ptr<Thread> CurrentThread();

}  // namespace winsim
