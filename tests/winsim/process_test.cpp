// Processes: the tool's own id, opening processes, starting programs.
#include <gtest/gtest.h>

#include "winsim/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

void EnableDebugPrivilege(winsim::Machine& machine) {
  for (auto& privilege : machine.token.privileges)
    if (privilege.name == L"SeDebugPrivilege") privilege.enabled = true;
}

TEST(OpenProcess, OpensTheToolsOwnProcessByItsIdAsAHandleOfTheTable) {
  winsim::Machine machine;
  DWORD self = GetCurrentProcessId();
  EXPECT_EQ(self, machine.processes.selfId);
  EXPECT_NE(self, 0u);

  SetLastError(kMarker);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | READ_CONTROL, FALSE, self);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"process"});
  auto named = machine.handles.Get<winsim::ProcessHandle>(winsim::HandleValue(process));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->processId, self);
  EXPECT_EQ(named->access, static_cast<uint32_t>(PROCESS_QUERY_INFORMATION | READ_CONTROL));
  EXPECT_EQ(winsim::ProcessOfHandle(process), winsim::ProcessOfHandle(GetCurrentProcess()));

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(OpenProcess, FailsWithInvalidParameterForAnIdNoProcessHas) {
  winsim::Machine machine;
  for (DWORD id : {0u, 0x7FF0u}) {
    SetLastError(kMarker);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id), nullptr) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << id;
  }
  // A process that has ended is gone from the list.
  DWORD ended = machine.processes.Add(L"C:\\Windows\\System32\\svchost.exe", L"svchost.exe -k netsvcs").id;
  machine.processes.End(ended, 0);
  SetLastError(kMarker);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, ended), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(OpenProcess, AnotherUsersProcessNeedsTheDebugPrivilegeForMoreThanALimitedQuery) {
  winsim::Machine machine;
  DWORD service = machine.processes.Add(L"C:\\Windows\\System32\\services.exe", L"services.exe").id;

  SetLastError(kMarker);
  EXPECT_EQ(OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, service), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE limited = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, service);
  EXPECT_NE(limited, nullptr);
  CloseHandle(limited);

  EnableDebugPrivilege(machine);
  HANDLE full = OpenProcess(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, service);
  ASSERT_NE(full, nullptr);
  CloseHandle(full);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(TerminateProcess, EndsAnotherProcessOnceAndNeedsTheRightToDoSo) {
  winsim::Machine machine;
  EnableDebugPrivilege(machine);
  DWORD id = machine.processes.Add(L"C:\\work\\worm.exe", L"worm.exe").id;
  HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id);
  HANDLE terminate = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);

  SetLastError(kMarker);
  EXPECT_FALSE(TerminateProcess(query, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(TerminateProcess(terminate, 3));
  EXPECT_EQ(machine.processes.Find(id), nullptr);
  // The handles still name the ended process.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(query, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(WaitForSingleObject(query, INFINITE), WAIT_OBJECT_0);
  SetLastError(kMarker);
  EXPECT_FALSE(TerminateProcess(terminate, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  CloseHandle(query);
  CloseHandle(terminate);
  SetLastError(kMarker);
  EXPECT_FALSE(GetExitCodeProcess(terminate, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
