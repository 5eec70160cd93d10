// A thread's open hook: a test changes the machine at the moment OpenThread
// is asked for the thread, and the open then names what the id names.
#include <gtest/gtest.h>

#include <vector>

#include "winsim/api/ntdll.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/process_layout.h"
#include "winsim/win32.h"
#include "winsim/x64/remote_reads.h"

namespace {

using x64::Field;

// The owner process id and the start address that an open thread handle names.
struct Named {
  uint64_t owner;
  uint64_t start;
};

Named NamedBy(HANDLE thread) {
  BYTE basic[48] = {};
  BYTE start[8] = {};
  EXPECT_EQ(x64::QueryThread()(thread, ThreadBasicInformation, basic, sizeof basic, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(x64::QueryThread()(thread, ThreadQuerySetWin32StartAddress, start, sizeof start, nullptr),
            STATUS_SUCCESS);
  return {Field(basic, 16, 8), Field(start, 0, 8)};
}

TEST(ThreadOpenHook, TheOpenNamesWhatTheHookLeftTheIdNaming) {
  winsim::Machine machine;
  winsim::Process& host = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  winsim::Process& other = machine.processes.Add(L"C:\\Windows\\system32\\spoolsv.exe", L"spoolsv.exe");
  host.needsDebugPrivilege = other.needsDebugPrivilege = false;
  winsim::Thread& first = host.AddThread(0x000000D5F0A30000);
  std::vector<uint32_t> asked;
  first.onOpen = [&](uint32_t access) { asked.push_back(access); };

  // A hook that changes nothing: the thread itself opens.
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, first.id);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(NamedBy(thread).owner, host.id);
  CloseHandle(thread);

  // The thread ends in the hook and its id goes to a thread of another process.
  first.onOpen = [&](uint32_t access) {
    asked.push_back(access);
    first.End(0);
    winsim::AddThreadWithId(other, first.id, 0x000000D5F0A30000 + 0x100000000);
  };
  thread = OpenThread(THREAD_ALL_ACCESS, FALSE, first.id);
  ASSERT_NE(thread, nullptr);
  Named named = NamedBy(thread);
  EXPECT_EQ(named.owner, other.id);
  EXPECT_EQ(named.start, 0x000000D6F0A30000u);
  CloseHandle(thread);
  EXPECT_EQ(asked, (std::vector<uint32_t>{THREAD_QUERY_INFORMATION, THREAD_ALL_ACCESS}));

  // Ended in the hook with no thread taking its id: nothing to open.
  winsim::Thread& second = host.AddThread(0x00A40000);
  second.onOpen = [&](uint32_t) { second.End(0); };
  SetLastError(x64::kMarker);
  EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, second.id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
