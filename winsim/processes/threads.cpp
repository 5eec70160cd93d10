// A simulated thread's stack words, counts and end.
#include "winsim/processes/threads.h"

#include <chrono>

#include "winsim/core/unmodeled.h"
#include "winsim/processes/address_space.h"
#include "winsim/processes/thread_clock.h"

namespace winsim {

namespace {
// An unbounded wait that nobody ends would hang the test run; fail it instead.
const auto kLongestRealWait = std::chrono::seconds(10);
// ExitCode also gives this value for a thread that ended with 259, so only Ended tells the two
// apart.
const uint32_t kStillActive = 259;
const uint32_t kMaximumSuspendCount = 127;
}  // namespace

// With a 4-byte word and a stackBase of 0x10000, depth 3 writes at 0xFFF4, and Esp drops to 0xFFF4
// if it was higher.
void Thread::SetStackWord(uint32_t depth, uint64_t value) {
  if (depth == 0) Unmodeled("a stack word at depth 0 (that is the stack base itself)");
  const uint64_t size = StackWordSize();
  // Checked before the address is computed, so the subtraction cannot go below stackLimit. A
  // 0x1000-byte stack of 4-byte words takes depths 1 to 1024.
  if (depth > (stackBase - stackLimit) / size) Unmodeled("a stack word below the stack's limit");
  uint64_t address = stackBase - size * depth;
  if (size == 8) {
    memory->WriteQuad(address, value);
    // The pointer only moves down; filling in a shallower word later leaves it where it is.
    if (address < context64.Rsp) context64.Rsp = address;
    return;
  }
  if (value > 0xFFFFFFFFu) Unmodeled("a 64-bit value in a 32-bit stack word");
  memory->WriteWord(address, static_cast<uint32_t>(value));
  if (address < context.Esp) context.Esp = static_cast<uint32_t>(address);
}

uint64_t Thread::StackWord(uint32_t depth) const {
  // The cast makes the product 64 bits wide; in 32 bits a large depth would wrap.
  const uint64_t address = stackBase - uint64_t(StackWordSize()) * depth;
  return StackWordSize() == 8 ? memory->ReadQuad(address) : memory->ReadWord(address);
}

int Thread::Priority() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return priority_;
}

void Thread::SetPriority(int priority) {
  std::lock_guard<std::mutex> lock(mutex_);
  priority_ = priority;
}

std::vector<int> Thread::RequestedPriorities() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestedPriorities_;
}

void Thread::NoteRequestedPriority(int priority) {
  std::lock_guard<std::mutex> lock(mutex_);
  requestedPriorities_.push_back(priority);
}

uint32_t Thread::SuspendCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suspendCount_;
}

uint32_t Thread::Suspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (suspendCount_ == kMaximumSuspendCount) Unmodeled("suspending a thread beyond the highest count");
  // Gives the count before the increment: 0 for a thread that was running, 1 on the second call.
  return suspendCount_++;
}

uint32_t Thread::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t previous = suspendCount_;
  // At 0 the count stays 0 instead of wrapping, and the caller gets 0 back.
  if (suspendCount_) --suspendCount_;
  return previous;
}

bool Thread::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_flag_;
}

uint32_t Thread::ExitCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_flag_ ? exitCode_ : kStillActive;
}

// The first end wins: a later call changes neither the exit code nor the failure. All three fields
// are set under mutex_ before the wake-up, so a waiter that sees the flag sees the rest too.
void Thread::End(uint32_t exitCode, std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_flag_) return;
  ended_flag_ = true;
  exitCode_ = exitCode;
  failure_ = failure;
  ended_.notify_all();
}

bool Thread::WaitForEnd(uint32_t milliseconds) {
  // Threads of the tool's own may spend the machine's time; a wait measures that.
  if (hostRun && clock && !clock->WaitForEnd(*this, milliseconds)) return false;
  // Taken only after the clock's wait, because End needs mutex_ as well and could not run while a
  // waiter held it.
  std::unique_lock<std::mutex> lock(mutex_);
  auto hasEnded = [this] { return ended_flag_; };
  if (hostRun && clock) {
    // Ended: the clock's wait saw it.
  } else if (milliseconds != 0xFFFFFFFFu) {
    // The predicate is tested first, so a wait of 0 ms on an ended thread succeeds at once.
    if (!ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), hasEnded)) return false;
  } else if (!ended_.wait_for(lock, kLongestRealWait, hasEnded)) {
    Unmodeled("an unbounded wait on a thread that nothing ends");
  }
  if (failure_) {
    // Set before the throw leaves the function, so UnseenFailure no longer reports it. failure_
    // itself stays, and each later wait throws it again.
    failureSeen_ = true;
    std::rethrow_exception(failure_);
  }
  return true;
}

void Thread::RethrowFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ended_flag_ || !failure_) return;
  failureSeen_ = true;
  std::rethrow_exception(failure_);
}

std::exception_ptr Thread::UnseenFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failureSeen_ ? nullptr : failure_;
}

}  // namespace winsim
