#include "threads/awaited_thread.h"

#include "platform/owner.h"

namespace {
const DWORD kWaitMilliseconds = 3000;
}  // namespace

bool RunAwaitedThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, AwaitedResult& result) {
  result.state_.store(AwaitedResult::kAwaited);
  platform::UniqueHandle thread(CreateThread(nullptr, 0, routine, parameter, 0, nullptr));
  if (!thread) return false;
  if (WaitForSingleObject(thread.Get(), kWaitMilliseconds) != WAIT_OBJECT_0) {
    int expected = AwaitedResult::kAwaited;
    // A helper caught writing finishes in a moment: its result arrived in time.
    if (!result.state_.compare_exchange_strong(expected, AwaitedResult::kAbandoned) &&
        expected == AwaitedResult::kWriting)
      WaitForSingleObject(thread.Get(), INFINITE);
  }
  return true;
}
