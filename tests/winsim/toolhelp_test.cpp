// Tool help snapshots of every thread and process.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// Survives successful calls; the end of a walk and real failures replace it.
const DWORD kMarker = 0xdeadbeef;

TEST(ThreadSnapshot, ListsEveryRunningThreadByProcessInCreationOrder) {
  winsim::Machine machine;
  // A new process already has its main thread, so the two threads added below make three, of which
  // one has ended.
  winsim::Process& host = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  winsim::Thread& second = host.AddThread(0x00A30000);
  winsim::Thread& ended = host.AddThread(0x00A40000);
  ended.End(0);
  // The tool's own process comes first, then the host's threads as they were created. The ended
  // thread is missing because a snapshot lists running ones only.
  std::vector<std::pair<DWORD, DWORD>> expected = {
      {machine.processes.selfId, machine.processes.Self().MainThread().id},
      {host.id, host.MainThread().id},
      {host.id, second.id},
  };

  SetLastError(kMarker);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"snapshot"});
  host.AddThread(0x00A50000);  // after the snapshot: not in it

  THREADENTRY32 entry = {};
  // The caller states the size of its structure before the first call; the walk refuses a value
  // that is too small.
  entry.dwSize = sizeof(entry);
  std::vector<std::pair<DWORD, DWORD>> seen;
  // The loop ends on FALSE, which by itself does not tell the end of the list from a failure. The
  // check of ERROR_NO_MORE_FILES after the loop makes that distinction.
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    seen.emplace_back(entry.th32OwnerProcessID, entry.th32ThreadID);
    // The size is seven fields of four bytes, and each step has to leave it intact for the next.
    EXPECT_EQ(entry.dwSize, 28u);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(seen, expected);
  SetLastError(kMarker);
  // Going on past the end keeps giving the same answer and does not wrap around.
  EXPECT_FALSE(Thread32Next(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  // First starts the walk again.
  EXPECT_TRUE(Thread32First(snapshot, &entry));
  EXPECT_EQ(entry.th32ThreadID, expected[0].second);

  // One byte below the 28 required, to test the exact limit.
  entry.dwSize = 27;
  SetLastError(kMarker);
  EXPECT_FALSE(Thread32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(CloseHandle(snapshot));
  SetLastError(kMarker);
  // The right size is restored so that the closed handle is the one remaining cause of failure.
  entry.dwSize = sizeof(entry);
  EXPECT_FALSE(Thread32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(ProcessSnapshot, NamesEachProcessByItsFileName) {
  winsim::Machine machine;
  winsim::Process& host = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  // With the main thread this makes the two threads expected in cntThreads below.
  host.AddThread(0x00A30000);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  SetLastError(kMarker);
  ASSERT_TRUE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(entry.th32ProcessID, machine.processes.selfId);
  // The tool's own entry has a different file name in a 64-bit build, so the expected name follows
  // the build.
  EXPECT_EQ(std::wstring(entry.szExeFile), winsim::kTool64Bit ? L"KarvelonRemover64.exe" : L"KarvelonRemover.exe");
  ASSERT_TRUE(Process32NextW(snapshot, &entry));
  EXPECT_EQ(entry.th32ProcessID, host.id);
  EXPECT_EQ(entry.cntThreads, 2u);
  EXPECT_EQ(std::wstring(entry.szExeFile), L"svchost.exe");
  // The marker was set before the first step, so neither of the two successful steps touched the
  // last error.
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_FALSE(Process32NextW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  // A process snapshot holds no threads.
  THREADENTRY32 thread = {};
  thread.dwSize = sizeof(thread);
  // The handle is valid and the structure size is right, so the answer is an empty list, not a bad
  // handle.
  EXPECT_FALSE(Thread32First(snapshot, &thread));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  CloseHandle(snapshot);
}

}  // namespace
