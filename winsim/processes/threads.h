// Threads of simulated processes: id, owner, TEB and stack in the owner's
// memory, context, start address, suspend count, priority and end.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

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
  uint32_t teb = 0;        // TEB address; TEB+4 holds the stack base, TEB+8 the limit
  uint32_t stackBase = 0;  // one past the highest stack word
  uint32_t stackLimit = 0;
  uint32_t startAddress = 0;  // what ThreadQuerySetWin32StartAddress gives
  uint32_t parameter = 0;     // what its start routine is passed (low 32 bits)
  ThreadRegisters context;    // Esp starts at the stack base
  ThreadFailures fails;
  // True for a thread that runs on a real host thread (the tool's own).
  bool hostRun = false;

  // The stack word at depth k below the stack base: the word at
  // stackBase - 4k. Setting one below the stack pointer lowers the stack
  // pointer to it, so the stack from Esp up holds every word laid out.
  void SetStackWord(uint32_t depth, uint32_t value);
  uint32_t StackWord(uint32_t depth) const;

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
