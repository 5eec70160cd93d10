// A helper thread of the start-up that the main thread waits for at most
// 3000 ms. What the helper finds counts only when it arrives within that
// wait: a helper still running afterwards must not change what the scan
// reads.
#pragma once
#include <atomic>

#include "platform/win32.h"

// Hands one helper's result to the main thread, or refuses it once the
// main thread has stopped waiting.
class AwaitedResult {
 public:
  // Helper side: runs `write` and returns true while the result is still
  // awaited; returns false, without running it, when it comes too late.
  template <class Write>
  bool Publish(Write write) {
    int expected = kAwaited;
    if (!state_.compare_exchange_strong(expected, kWriting)) return false;
    write();
    state_.store(kDone);
    return true;
  }

 private:
  friend bool RunAwaitedThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, AwaitedResult& result);
  enum { kAwaited, kWriting, kDone, kAbandoned };
  std::atomic<int> state_{kAwaited};
};

// Starts `routine` with `parameter` (default security and stack size, no
// creation flags), waits for it at most 3000 ms and closes its handle; a
// helper that is still running then can no longer publish to `result`.
// False when the thread could not be created.
bool RunAwaitedThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, AwaitedResult& result);
