#include "winsim/processes/thread_clock.h"

#include <algorithm>
#include <chrono>

#include "winsim/machine/machine.h"
#include "winsim/core/unmodeled.h"
#include "winsim/processes/threads.h"

namespace winsim {

namespace {
// How often a wait looks whether its thread has ended meanwhile.
const auto kLookAgain = std::chrono::milliseconds(1);
const uint32_t kNoTimeOut = 0xFFFFFFFFu;
const auto kLongestRun = std::chrono::seconds(10);
}  // namespace

uint64_t ThreadClock::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void ThreadClock::Spend(Thread& self, uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t until = now_ + milliseconds;
  if (!self.hostRun) {
    now_ = until;
    moved_.notify_all();
    return;
  }
  spending_[&self] = until;
  spent_.insert(&self);
  moved_.notify_all();
  moved_.wait(lock, [&] { return now_ >= until || released_; });
  spending_.erase(&self);
}

bool ThreadClock::WaitForEnd(Thread& thread, uint32_t milliseconds) {
  const bool bounded = milliseconds != kNoTimeOut;
  const auto start = std::chrono::steady_clock::now();
  auto lastMove = start;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t deadline = now_ + milliseconds;
  for (;;) {
    if (thread.Ended()) return true;
    auto spending = spending_.find(&thread);
    if (spending != spending_.end() && spending->second > now_) {
      if (bounded && spending->second > deadline) break;
      now_ = spending->second;  // the thread is done with the time it spends
      moved_.notify_all();
      lastMove = std::chrono::steady_clock::now();
    }
    const auto realNow = std::chrono::steady_clock::now();
    if (spent_.count(&thread)) {
      // Its running takes no machine time; only a hang takes this long.
      if (realNow - lastMove > kLongestRun) Unmodeled("a thread that spends machine time and then never ends");
    } else if (bounded && realNow - start >= std::chrono::milliseconds(milliseconds)) {
      break;
    }
    moved_.wait_for(lock, kLookAgain);
  }
  // The wait gave up: its time has passed.
  now_ = std::max(now_, deadline);
  moved_.notify_all();
  return false;
}

void ThreadClock::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  moved_.notify_all();
}

void SpendTime(uint32_t milliseconds) {
  Machine::Current().processes.clock.Spend(*CurrentThread(), milliseconds);
}

}  // namespace winsim
