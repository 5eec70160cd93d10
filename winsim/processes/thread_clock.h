// The machine's time as waits on the tool's own threads measure it.
//
// It stands still until a thread of the tool's own spends time: a test makes
// one do so with SpendTime, from inside a call it stands in for. A wait with
// a time-out lets the clock run on to the moment that thread is done, or to
// the time-out when that comes first; the thread then stays in its call
// until a later wait (or the machine's end) lets the clock reach it. So a
// result that arrives 2,999 ms into a wait of 3,000 ms arrives in time, and
// one at 3,001 ms after the wait gave up, whatever the host's speed: what a
// thread does between the times it spends takes no machine time. A wait on
// a thread that never spends machine time is bounded by real time instead:
// a wait of 20 ms on a thread that spins ends after 20 ms.
//
//   // on a thread the tool created, inside a stand-in for a system call:
//   winsim::SpendTime(2999);
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace winsim {

class Thread;

class ThreadClock {
 public:
  // Milliseconds since the machine was made.
  uint64_t Now() const;
  // Returns once the clock has gone `milliseconds` further. On a thread no
  // wait can be on (the main thread) the clock moves on at once.
  void Spend(Thread& self, uint32_t milliseconds);
  // True when `thread` has ended within `milliseconds` (0xFFFFFFFF: no
  // time-out) of machine time and of real time.
  bool WaitForEnd(Thread& thread, uint32_t milliseconds);
  // Lets every thread in Spend go on: the machine is going.
  void Release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable moved_;
  uint64_t now_ = 0;
  std::map<const Thread*, uint64_t> spending_;  // each spending thread's end of it
  std::set<const Thread*> spent_;               // threads that ever spent machine time
  bool released_ = false;
};

// SpendTime on the calling thread of the current machine.
void SpendTime(uint32_t milliseconds);

}  // namespace winsim
