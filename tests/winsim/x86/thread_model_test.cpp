// Threads of any process: opening, suspending, contexts, start addresses,
// stacks laid out word by word, ending; the tool's own threads among them.
#include <gtest/gtest.h>

#include <atomic>

#include "winsim/api/ntdll.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const DWORD kFailed = static_cast<DWORD>(-1);
const uint32_t kWormStart = 0x00A30000;  // private memory, in no module

PFN_NtQueryInformationThread QueryThread() {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread");
  return reinterpret_cast<PFN_NtQueryInformationThread>(reinterpret_cast<void (*)()>(found));
}

uint32_t Word(const BYTE* bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

// The TEB address class 0 gives, 0 when the query fails.
uint32_t TebOf(HANDLE thread) {
  BYTE basic[28] = {};
  ULONG length = 0;
  if (QueryThread()(thread, ThreadBasicInformation, basic, sizeof(basic), &length) != STATUS_SUCCESS) return 0;
  EXPECT_EQ(length, 28u);
  return Word(basic, 4);
}

uint32_t ReadWord(HANDLE process, uint32_t address) {
  BYTE bytes[4] = {};
  EXPECT_TRUE(ReadProcessMemory(process, reinterpret_cast<LPCVOID>(uintptr_t(address)), bytes, 4, nullptr));
  return Word(bytes, 0);
}

struct OtherThreads : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& host = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  winsim::Thread& worm = host.AddThread(kWormStart);

  OtherThreads() {
    for (auto& privilege : machine.token.privileges) privilege.enabled |= privilege.name == L"SeDebugPrivilege";
  }
  ~OtherThreads() override { EXPECT_TRUE(machine.OpenResources().empty()); }
};

TEST_F(OtherThreads, OpenThreadChecksTheIdAndTheRightsAsked) {
  SetLastError(kMarker);
  HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"thread"});
  CloseHandle(thread);

  for (DWORD id : {host.id, 0x7FF0u, 0u}) {
    SetLastError(kMarker);
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, id), nullptr) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << id;
  }
  worm.fails.open = ERROR_ACCESS_DENIED;
  SetLastError(kMarker);
  EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Another user's thread needs the debug privilege for more than a limited query.
  machine.token.privileges = {};
  SetLastError(kMarker);
  EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, host.MainThread().id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE limited = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, host.MainThread().id);
  EXPECT_NE(limited, nullptr);
  CloseHandle(limited);
}

TEST_F(OtherThreads, SystemsBeforeVistaRefuseTheNewerAllAccessMask) {
  const DWORD kNewerAllAccess = 0x1FFFFF;
  struct {
    uint32_t major;
    DWORD access;
    DWORD error;  // 0: opened
  } cases[] = {
      {5, THREAD_ALL_ACCESS, 0},
      {5, kNewerAllAccess, ERROR_ACCESS_DENIED},
      {5, THREAD_QUERY_LIMITED_INFORMATION, ERROR_ACCESS_DENIED},  // a right XP does not know
      {6, kNewerAllAccess, 0},
  };
  for (const auto& c : cases) {
    winsim::SystemOf(machine).major = c.major;
    machine.processes.opens.clear();
    SetLastError(kMarker);
    HANDLE thread = OpenThread(c.access, FALSE, worm.id);
    EXPECT_EQ(thread != nullptr, c.error == 0) << c.major << " " << std::hex << c.access;
    EXPECT_EQ(GetLastError(), c.error ? c.error : kMarker) << c.major << " " << std::hex << c.access;
    // Every open is on record with the rights asked for, refused or not.
    EXPECT_EQ(machine.processes.opens,
              (std::vector<winsim::ObjectOpen>{{winsim::ObjectOpen::kThread, worm.id, c.access}}));
    if (thread) CloseHandle(thread);
  }
}

TEST_F(OtherThreads, SuspendAndResumeGiveThePreviousCount) {
  HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  SetLastError(kMarker);
  EXPECT_EQ(SuspendThread(thread), 0u);
  EXPECT_EQ(SuspendThread(thread), 1u);
  EXPECT_EQ(worm.SuspendCount(), 2u);
  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_EQ(GetLastError(), kMarker);

  worm.fails.suspend = ERROR_ACCESS_DENIED;
  SetLastError(kMarker);
  EXPECT_EQ(SuspendThread(thread), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(thread);

  HANDLE query = OpenThread(THREAD_QUERY_INFORMATION, FALSE, worm.id);
  SetLastError(kMarker);
  EXPECT_EQ(SuspendThread(query), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(query);
  SetLastError(kMarker);
  EXPECT_EQ(ResumeThread(query), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(OtherThreads, ASuspendHookRunsFirstAndTheThreadItEndsIsNotSuspended) {
  HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  int calls = 0;
  worm.onSuspend = [&] {
    ++calls;
    worm.End(0);
  };
  SetLastError(kMarker);
  EXPECT_EQ(SuspendThread(thread), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(worm.SuspendCount(), 0u);
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(thread);
}

TEST_F(OtherThreads, TheContextAndStackAreWhatTheTestLaidOut) {
  worm.SetStackWord(1, 0x11111111);
  worm.SetStackWord(18, 0x7C80B729);
  worm.context.Eip = 0x7C90E514;
  HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host.id);

  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  SetLastError(kMarker);
  EXPECT_TRUE(GetThreadContext(thread, &context));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(context.Esp, worm.stackBase - 72);  // the lowest word laid out
  EXPECT_EQ(context.Eip, 0x7C90E514u);
  EXPECT_EQ(context.SegCs, 0x1Bu);

  uint32_t teb = TebOf(thread);
  EXPECT_EQ(teb, worm.teb);
  EXPECT_EQ(ReadWord(process, teb + 4), worm.stackBase);
  EXPECT_EQ(ReadWord(process, teb + 8), worm.stackLimit);
  EXPECT_EQ(ReadWord(process, worm.stackBase - 72), 0x7C80B729u);
  EXPECT_EQ(ReadWord(process, worm.stackBase - 4), 0x11111111u);
  EXPECT_EQ(ReadWord(process, worm.stackBase - 8), 0u);

  uint32_t start = 0;
  EXPECT_EQ(QueryThread()(thread, ThreadQuerySetWin32StartAddress, &start, 4, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(start, kWormStart);

  worm.fails.context = ERROR_ACCESS_DENIED;
  SetLastError(kMarker);
  EXPECT_FALSE(GetThreadContext(thread, &context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(thread);
  CloseHandle(process);
}

TEST_F(OtherThreads, QueriesFailWithTheStatusWindowsGives) {
  HANDLE full = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  HANDLE terminateOnly = OpenThread(THREAD_TERMINATE, FALSE, worm.id);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, host.id);
  BYTE record[32] = {};
  struct Case {
    HANDLE thread;
    ULONG informationClass;
    ULONG length;
    NTSTATUS status;
  } cases[] = {
      {full, ThreadBasicInformation, 24, STATUS_INFO_LENGTH_MISMATCH},
      {full, ThreadQuerySetWin32StartAddress, 8, STATUS_INFO_LENGTH_MISMATCH},
      {full, 0x50, 4, STATUS_INVALID_INFO_CLASS},
      {terminateOnly, ThreadBasicInformation, 28, STATUS_ACCESS_DENIED},
      {terminateOnly, ThreadQuerySetWin32StartAddress, 4, STATUS_ACCESS_DENIED},
      {reinterpret_cast<HANDLE>(uintptr_t(0x7770)), ThreadBasicInformation, 28, STATUS_INVALID_HANDLE},
      {process, ThreadBasicInformation, 28, STATUS_OBJECT_TYPE_MISMATCH},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QueryThread()(c.thread, c.informationClass, record, c.length, nullptr), c.status)
        << c.informationClass << " " << c.length;
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  SetLastError(kMarker);
  EXPECT_FALSE(GetThreadContext(terminateOnly, &context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(full);
  CloseHandle(terminateOnly);
  CloseHandle(process);
}

TEST_F(OtherThreads, TerminateEndsTheThreadOnceAndTheProcessWithItsLastThread) {
  HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  SetLastError(kMarker);
  EXPECT_TRUE(TerminateThread(thread, 0));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_TRUE(worm.Ended());
  EXPECT_EQ(worm.ExitCode(), 0u);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  SetLastError(kMarker);
  EXPECT_FALSE(TerminateThread(thread, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(kMarker);
  EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(thread);
  EXPECT_TRUE(host.Running());

  host.MainThread().fails.terminate = ERROR_ACCESS_DENIED;
  HANDLE main = OpenThread(THREAD_TERMINATE, FALSE, host.MainThread().id);
  SetLastError(kMarker);
  EXPECT_FALSE(TerminateThread(main, 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  host.MainThread().fails.terminate = 0;
  uint32_t hostId = host.id, wormId = worm.id;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_TRUE(TerminateThread(main, 5));
  EXPECT_EQ(machine.processes.Find(hostId), nullptr);
  CloseHandle(main);
  // Each thread ended, with its exit code and the caller's priority at the time.
  ASSERT_EQ(machine.processes.terminations.size(), 2u);
  EXPECT_EQ(machine.processes.terminations[0].threadId, wormId);
  EXPECT_EQ(machine.processes.terminations[0].exitCode, 0u);
  EXPECT_EQ(machine.processes.terminations[0].callerPriority, THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(machine.processes.terminations[1].exitCode, 5u);
  EXPECT_EQ(machine.processes.terminations[1].callerPriority, THREAD_PRIORITY_TIME_CRITICAL);
}

TEST_F(OtherThreads, PrioritiesOfAnotherProcesssThread) {
  HANDLE thread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, worm.id);
  SetLastError(kMarker);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(GetLastError(), kMarker);
  CloseHandle(thread);
  HANDLE suspendOnly = OpenThread(THREAD_SUSPEND_RESUME, FALSE, worm.id);
  SetLastError(kMarker);
  EXPECT_EQ(GetThreadPriority(suspendOnly), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(suspendOnly);
}

TEST(OwnThreads, TheTestsThreadIsTheMainThreadOfTheToolsProcess) {
  winsim::Machine machine;
  winsim::Thread& main = machine.processes.Self().MainThread();
  main.SetStackWord(15, 0x7C817077);
  EXPECT_EQ(GetCurrentThreadId(), main.id);
  uint32_t teb = TebOf(GetCurrentThread());
  EXPECT_EQ(teb, main.teb);
  uint32_t stackBase = ReadWord(GetCurrentProcess(), teb + 4);
  EXPECT_EQ(stackBase, main.stackBase);
  EXPECT_EQ(ReadWord(GetCurrentProcess(), stackBase - 60), 0x7C817077u);
  // The thread and process ids come from one counter.
  EXPECT_NE(main.id, machine.processes.selfId);
  EXPECT_EQ(main.id % 4, 0u);
}

struct Probe {
  std::atomic<uint32_t> seenWord{0};
  std::atomic<uint32_t> seenStart{0};
};

DWORD WINAPI ReadOwnStack(LPVOID parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  uint32_t teb = TebOf(GetCurrentThread());
  probe->seenWord = ReadWord(GetCurrentProcess(), ReadWord(GetCurrentProcess(), teb + 4) - 72);
  uint32_t start = 0;
  QueryThread()(GetCurrentThread(), ThreadQuerySetWin32StartAddress, &start, 4, nullptr);
  probe->seenStart = start;
  return 0;
}

TEST(OwnThreads, AThreadTheToolCreatesHasTheStackATestLaysOutBeforeItRuns) {
  winsim::Machine machine;
  winsim::Process& self = machine.processes.Self();
  self.onThreadCreated = [](winsim::Thread& thread) { thread.SetStackWord(18, 0x7C80B729); };
  Probe probe;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReadOwnStack, &probe, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(probe.seenWord, 0x7C80B729u);
  EXPECT_EQ(probe.seenStart, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ReadOwnStack)));
  ASSERT_NE(self.FindThread(id), nullptr);
  EXPECT_TRUE(self.FindThread(id)->Ended());
  EXPECT_EQ(machine.processes.OwnerOf(id).get(), &self);
  CloseHandle(thread);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
