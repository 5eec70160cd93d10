// Threads of simulated processes: id, owner, TEB and stack in the owner's
// memory, context, start address, suspend count, priority and end. A thread
// of a native 64-bit process has 8-byte stack words and an x64 context; a
// thread of a WOW64 process has the 32-bit TEB, stack and x86 context its
// own code uses and, beside them, WOW64's 64-bit TEB, stack and x64 context.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "winsim/processes/process_kind.h"

namespace winsim {

class AddressSpace;
class ThreadClock;

// The registers GetThreadContext reports, in the x86 CONTEXT's names.
struct ThreadRegisters {
  uint32_t Eip = 0, Esp = 0, Ebp = 0;
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0, Esi = 0, Edi = 0;
  uint32_t EFlags = 0x202;
  uint32_t SegCs = 0x1B, SegSs = 0x23, SegDs = 0x23, SegEs = 0x23, SegFs = 0x3B, SegGs = 0;
};

// The registers of the x64 CONTEXT, with the selectors 64-bit Windows gives.
struct ThreadRegisters64 {
  uint64_t Rip = 0, Rsp = 0, Rbp = 0;
  uint64_t Rax = 0, Rbx = 0, Rcx = 0, Rdx = 0, Rsi = 0, Rdi = 0;
  uint64_t R8 = 0, R9 = 0, R10 = 0, R11 = 0, R12 = 0, R13 = 0, R14 = 0, R15 = 0;
  uint32_t EFlags = 0x202;
  uint16_t SegCs = 0x33, SegSs = 0x2B, SegDs = 0x2B, SegEs = 0x2B, SegFs = 0x53, SegGs = 0x2B;
};

// Errors that a test makes calls on one thread give; 0 when they work. The
// two query fields are the status NtQueryInformationThread returns.
struct ThreadFailures {
  uint32_t open = 0;       // OpenThread
  uint32_t suspend = 0;    // SuspendThread (ResumeThread still works)
  uint32_t context = 0;    // GetThreadContext
  uint32_t terminate = 0;  // TerminateThread
  uint32_t priority = 0;   // GetThreadPriority
  uint32_t basicQuery = 0;         // ThreadBasicInformation
  uint32_t startAddressQuery = 0;  // ThreadQuerySetWin32StartAddress
};

class Thread {
 public:
  uint32_t id = 0;
  uint32_t ownerId = 0;
  ProcessKind kind = ProcessKind::k32Bit;  // its process's
  // The TEB its own code uses (32-bit: TEB+4 holds the stack base, TEB+8 the
  // limit; 64-bit: TEB+8 and TEB+0x10) and that stack.
  uint64_t teb = 0;
  uint64_t stackBase = 0;  // one past the highest stack word
  uint64_t stackLimit = 0;
  // The 64-bit TEB and stack: of a native 64-bit thread the ones above, of
  // a WOW64 thread WOW64's own (TEB64+0x180C holds TEB32 - TEB64); 0 for a
  // thread of the 32-bit tool's machine.
  uint64_t teb64 = 0;
  uint64_t stack64Base = 0;
  uint64_t stack64Limit = 0;
  uint64_t startAddress = 0;  // what ThreadQuerySetWin32StartAddress gives
  uint64_t parameter = 0;     // what its start routine is passed
  ThreadRegisters context;    // x86: Esp starts at the stack base
  // x64: of a native 64-bit thread (Rsp starts at the stack base), or of a
  // WOW64 thread's 64-bit side (Rsp in the 64-bit stack, Rip in wow64cpu.dll).
  ThreadRegisters64 context64;
  ThreadFailures fails;
  // True for a thread that runs on a real host thread (the tool's own).
  bool hostRun = false;
  // Called when OpenThread is asked for this running thread, with the access
  // asked, before it opens anything: a test changes the machine there (ends
  // the thread, hands its id to another), and OpenThread opens what the id
  // names then.
  std::function<void(uint32_t desiredAccess)> onOpen;
  // Called when SuspendThread is asked for this thread, before it suspends
  // anything: a test ends the thread there, as one that ends while the
  // tool looks at it.
  std::function<void()> onSuspend;

  // The stack word at depth k below the stack base: the word at
  // stackBase - 4k (stackBase - 8k on a native 64-bit thread). Setting one
  // below the stack pointer lowers the stack pointer (Esp, or Rsp) to it, so
  // the stack from there up holds every word laid out. A 32-bit word takes
  // no value above 0xFFFFFFFF.
  void SetStackWord(uint32_t depth, uint64_t value);
  uint64_t StackWord(uint32_t depth) const;
  uint32_t StackWordSize() const { return IsNative64(kind) ? 8 : 4; }

  int Priority() const;
  void SetPriority(int priority);
  // Every value SetThreadPriority was called with, in order, whether it was
  // taken or refused.
  std::vector<int> RequestedPriorities() const;
  void NoteRequestedPriority(int priority);
  uint32_t SuspendCount() const;
  // Previous counts, as SuspendThread and ResumeThread give them.
  uint32_t Suspend();
  uint32_t Resume();
  bool Ended() const;
  uint32_t ExitCode() const;  // STILL_ACTIVE (259) while running
  // Marks the thread ended (a no-op when it has) and wakes waiters.
  void End(uint32_t exitCode, std::exception_ptr failure = nullptr);
  // True when the thread has ended within `milliseconds` (for a thread of the
  // tool's own, of the machine's time as well: thread_clock.h); rethrows a
  // failure carried from its host thread.
  bool WaitForEnd(uint32_t milliseconds);
  // Rethrows the carried failure once the thread has ended, if it has one.
  void RethrowFailure();
  // A failure nobody waited for or asked about; nullptr when none.
  std::exception_ptr UnseenFailure() const;

  AddressSpace* memory = nullptr;  // the owner's
  ThreadClock* clock = nullptr;    // the machine's

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  int priority_ = 0;
  std::vector<int> requestedPriorities_;
  uint32_t suspendCount_ = 0;
  bool ended_flag_ = false;
  uint32_t exitCode_ = 259;
  std::exception_ptr failure_;
  bool failureSeen_ = false;
};

}  // namespace winsim
