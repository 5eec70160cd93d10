// Threads of the tool's own process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// Set as the last error before a call: it has to survive success and be replaced on failure.
const DWORD kMarker = 0xdeadbeef;

// Shared by a test and the thread it starts. The test sets open, the thread sets the other two,
// and the fields are atomic because both sides use them at the same time. A gate has to outlive
// the thread that polls it.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<DWORD> seenId{0};
  std::atomic<bool> finished{false};
};

// Polls each millisecond until the test opens the gate, so the test decides when the thread ends.
// finished is set before the return, so whoever sees the thread as ended also sees it set. 42
// becomes the exit code.
DWORD WINAPI WaitAtGate(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->seenId = GetCurrentThreadId();
  while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gate->finished = true;
  return 42;
}

DWORD WINAPI ReturnSeven(LPVOID) { return 7; }

// Makes the call inside a thread routine, so that a test can look for the exception where the
// thread is waited for.
DWORD WINAPI CallUnmodeled(LPVOID) {
  winsim::Unmodeled("a test's deliberate unmodeled call");
  return 0;
}

TEST(Thread, RunsTheRoutineAndIsSignalledWhenItEnds) {
  winsim::Machine machine;
  Gate gate;
  DWORD id = 0;
  SetLastError(kMarker);
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"thread"});

  // The gate is still closed, so this wait has to run out. Until the thread ends, its exit code
  // reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  // The gate must open before the unlimited wait, or the test would hang.
  gate.open = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(gate.finished);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(gate.seenId, id);
  EXPECT_NE(id, GetCurrentThreadId());
  // An ended thread stays signalled: the earlier wait did not use the signal up, and a wait of
  // zero succeeds at once.
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(Thread, KeepsRunningAfterItsHandleIsClosed) {
  // Declared outside the block because the thread still reads it while the machine inside is being
  // destroyed.
  Gate gate;
  {
    winsim::Machine machine;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(gate.finished);
    // Let it end while the machine is being destroyed, which waits for it.
    std::thread opener([&] {
      // The pause gives the block time to end first, so that the machine's destruction meets a
      // thread that is still running.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      gate.open = true;
    });
    // Detached, because joining here would open the gate before the machine is destroyed and the
    // wait in its destruction would go untested.
    opener.detach();
  }
  // Holds only if destroying the machine waited for the thread, since nothing else in the test
  // does.
  EXPECT_TRUE(gate.finished);
}

// The pointer carries the number of milliseconds itself and is never dereferenced.
DWORD WINAPI SpendItsParameter(LPVOID milliseconds) {
  winsim::SpendTime(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(milliseconds)));
  return 9;
}

TEST(Thread, AWaitCountsTheMachineTimeTheThreadSpends) {
  // Values around the limit of 3000: a thread that spends exactly the waited time still ends
  // within the wait, and one millisecond more makes it time out.
  struct {
    uint32_t spent;
    DWORD wait;
  } cases[] = {{2999, WAIT_OBJECT_0}, {3000, WAIT_OBJECT_0}, {3001, WAIT_TIMEOUT}};
  for (const auto& c : cases) {
    winsim::Machine machine;
    HANDLE thread = CreateThread(nullptr, 0, SpendItsParameter, reinterpret_cast<LPVOID>(uintptr_t{c.spent}), 0,
                                 nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 3000), c.wait) << c.spent;
    // A wait that gave up took its whole time; the thread goes on only when a
    // later wait lets the clock reach the end of what it spends.
    EXPECT_EQ(machine.processes.clock.Now(), c.wait == WAIT_OBJECT_0 ? c.spent : 3000u) << c.spent;
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, c.wait == WAIT_OBJECT_0 ? 9u : static_cast<DWORD>(STILL_ACTIVE)) << c.spent;
    // After the timeout at 3000, the thread that spends 3001 needs one more millisecond, and this
    // wait supplies it. In the other two cases the thread has already ended.
    EXPECT_EQ(WaitForSingleObject(thread, 1), static_cast<DWORD>(WAIT_OBJECT_0)) << c.spent;
    CloseHandle(thread);
  }
  // On the main thread time simply passes.
  winsim::Machine machine;
  winsim::SpendTime(40);
  EXPECT_EQ(machine.processes.clock.Now(), 40u);
}

TEST(Thread, ThreadsGetDistinctIds) {
  winsim::Machine machine;
  DWORD first = 0, second = 0;
  HANDLE a = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, &first);
  HANDLE b = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, &second);
  EXPECT_NE(first, second);
  // Windows hands out thread ids in multiples of four, and the machine keeps to that.
  EXPECT_EQ(first % 4, 0u);
  WaitForSingleObject(a, INFINITE);
  WaitForSingleObject(b, INFINITE);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Thread, AnUnmodeledCallOnAThreadReachesTheWaiter) {
  winsim::Machine machine;
  HANDLE thread = CreateThread(nullptr, 0, CallUnmodeled, nullptr, 0, nullptr);
  // The exception arises on the other thread but has to surface in the one that waits; otherwise a
  // gap in the model could pass unnoticed.
  EXPECT_THROW(WaitForSingleObject(thread, INFINITE), winsim::UnmodeledCall);
  CloseHandle(thread);
}

TEST(Thread, PrioritiesOfTheCurrentAndOtherThreads) {
  winsim::Machine machine;
  SetLastError(kMarker);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);

  SetLastError(kMarker);
  // 7 is not among the accepted levels, which are -2 to 2, -15 and 15. The refusal must leave the
  // earlier priority in place.
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);

  HANDLE thread = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr);
  // The short routine may already have ended, but the open handle still reaches the thread's
  // priority. The current thread's own value must not change with it.
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);

  SetLastError(kMarker);
  // Failure has a special return value because 0 already means THREAD_PRIORITY_NORMAL.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(kMarker);
  EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Each call departs from the plain form in one argument: security attributes, a stack size or a
// creation flag. The exception has to come before a handle exists, as the last check shows.
TEST(Thread, UnmodeledCreationFormsFailLoudly) {
  winsim::Machine machine;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  EXPECT_THROW(CreateThread(&security, 0, ReturnSeven, nullptr, 0, nullptr), winsim::UnmodeledCall);
  EXPECT_THROW(CreateThread(nullptr, 65536, ReturnSeven, nullptr, 0, nullptr), winsim::UnmodeledCall);
  EXPECT_THROW(CreateThread(nullptr, 0, ReturnSeven, nullptr, CREATE_SUSPENDED, nullptr), winsim::UnmodeledCall);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
