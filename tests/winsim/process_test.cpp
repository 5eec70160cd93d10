// Processes: the tool's own id, opening processes, starting programs.
#include <gtest/gtest.h>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

void EnableDebugPrivilege(winsim::Machine& machine) {
  machine.token.EnablePrivilege(L"SeDebugPrivilege");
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

TEST(OpenProcess, SystemsBeforeVistaRefuseTheNewerAllAccessMask) {
  const DWORD kOlderAllAccess = 0x1F0FFF, kNewerAllAccess = 0x1FFFFF;
  struct {
    uint32_t major;
    DWORD access;
    DWORD error;  // 0: opened
  } cases[] = {
      {5, kOlderAllAccess, 0},
      {5, kNewerAllAccess, ERROR_ACCESS_DENIED},
      {5, PROCESS_QUERY_LIMITED_INFORMATION, ERROR_ACCESS_DENIED},  // a right XP does not know
      {6, kNewerAllAccess, 0},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::SystemOf(machine).major = c.major;
    DWORD id = machine.processes.Add(L"C:\\app.exe", L"app.exe").id;
    EnableDebugPrivilege(machine);
    SetLastError(kMarker);
    HANDLE process = OpenProcess(c.access, FALSE, id);
    EXPECT_EQ(process != nullptr, c.error == 0) << c.major << " " << std::hex << c.access;
    EXPECT_EQ(GetLastError(), c.error ? c.error : kMarker) << c.major << " " << std::hex << c.access;
    EXPECT_EQ(machine.processes.opens,
              (std::vector<winsim::ObjectOpen>{{winsim::ObjectOpen::kProcess, id, c.access}}));
    if (process) CloseHandle(process);
  }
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

// The engine as the tool starts it: program named by a relative first token.
wchar_t kEngineLine[] = L".\\TestRVX -assign=X -GC -GCNAME=X -GCPATH=\"C:\\a b\\c.dll\"";

struct StartResult {
  BOOL started;
  DWORD error;
  PROCESS_INFORMATION info;
};

StartResult Start(wchar_t* commandLine, const wchar_t* applicationName = nullptr) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  StartResult result = {};
  result.info.hProcess = result.info.hThread = winsim::ToHandle<HANDLE>(0x1234);
  SetLastError(kMarker);
  result.started = CreateProcessW(applicationName, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                  nullptr, nullptr, &startup, &result.info);
  result.error = GetLastError();
  return result;
}

TEST(CreateProcess, RunsTheProgramOfTheFileTheFirstTokenNamesInTheCurrentDirectory) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\TestRVX.exe", "MZ");
  machine.files.PutFile(L"C:\\a b\\c.dll", "MZ");
  std::vector<std::wstring> received;
  machine.processes.SetProgram(L"c:\\WORK\\testrvx.EXE", {[&](const std::wstring& commandLine) {
                                 received.push_back(commandLine);
                                 machine.files.Remove(L"C:\\a b\\c.dll");
                                 return 7u;
                               },
                               false, nullptr});

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  wchar_t environment[] = L"A=1\0";
  SetLastError(kMarker);
  ASSERT_TRUE(CreateProcessW(nullptr, kEngineLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, environment,
                             L"C:\\", &startup, &info));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(received, std::vector<std::wstring>{kEngineLine});
  EXPECT_FALSE(machine.files.Exists(L"C:\\a b\\c.dll"));

  ASSERT_EQ(machine.processes.starts.size(), 1u);
  const winsim::ProcessStart& start = machine.processes.starts[0];
  EXPECT_FALSE(start.hasApplicationName);
  EXPECT_EQ(start.commandLine, kEngineLine);
  EXPECT_EQ(start.imagePath, L"C:\\work\\TestRVX.exe");
  EXPECT_EQ(start.inheritHandles, TRUE);
  EXPECT_EQ(start.creationFlags, static_cast<uint32_t>(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(start.environment, environment);
  EXPECT_NE(start.currentDirectory, nullptr);
  EXPECT_EQ(start.startupSize, sizeof(STARTUPINFOW));
  EXPECT_EQ(start.startupFlags, static_cast<uint32_t>(STARTF_USESHOWWINDOW));
  EXPECT_EQ(start.showWindow, SW_HIDE);
  EXPECT_TRUE(start.otherStartupFieldsZero);
  EXPECT_EQ(start.failedWith, 0u);
  EXPECT_EQ(start.processId, info.dwProcessId);
  EXPECT_EQ(start.threadId, info.dwThreadId);
  EXPECT_NE(info.dwProcessId, info.dwThreadId);

  // The program has ended: both handles are signalled and the code is kept.
  EXPECT_EQ(machine.OpenResources(), (std::vector<std::string>{"process", "thread"}));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(machine.processes.Find(info.dwProcessId), nullptr);
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(CreateProcess, FindsTheProgramAsWindowsReadsTheCommandLine) {
  const struct {
    const wchar_t* applicationName;
    const wchar_t* commandLine;
    const wchar_t* image;
  } cases[] = {
      {nullptr, L".\\Tool", L"C:\\work\\Tool.exe"},
      {nullptr, L"  ..\\work\\Tool.exe x", L"C:\\work\\Tool.exe"},
      {nullptr, L"\"C:\\Program Files\\Tool.v2\" -x", L"C:\\Program Files\\Tool.v2"},
      {nullptr, L"\"C:\\Program Files\\Tool\" -x", L"C:\\Program Files\\Tool.exe"},
      // An application name is taken as it is, without an extension added.
      {L"C:\\bin\\run", L"anything at all", L"C:\\bin\\run"},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    machine.files.PutFile(c.image, "MZ");
    machine.processes.SetProgram(c.image, {});
    std::wstring line = c.commandLine;
    StartResult result = Start(&line[0], c.applicationName);
    EXPECT_TRUE(result.started) << c.commandLine;
    ASSERT_EQ(machine.processes.starts.size(), 1u);
    EXPECT_EQ(machine.processes.starts[0].imagePath, c.image);
    CloseHandle(result.info.hProcess);
    CloseHandle(result.info.hThread);
  }
}

TEST(CreateProcess, FailsWithoutTheProgramFileAndLeavesNothingOpen) {
  const struct {
    const wchar_t* commandLine;
    DWORD error;
  } cases[] = {
      {L".\\TestRVX -assign=KARVELON. -GC", ERROR_FILE_NOT_FOUND},
      {L"C:\\missing\\TestRVX.exe", ERROR_PATH_NOT_FOUND},
      {L".\\folder", ERROR_ACCESS_DENIED},  // the name is a directory
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    machine.files.PutFile(L"C:\\work\\TestRVX.dll", "MZ");
    machine.files.CreateDirectories(L"C:\\work\\folder.exe");
    std::wstring line = c.commandLine;
    StartResult result = Start(&line[0]);
    EXPECT_FALSE(result.started) << c.commandLine;
    EXPECT_EQ(result.error, c.error) << c.commandLine;
    ASSERT_EQ(machine.processes.starts.size(), 1u);
    EXPECT_EQ(machine.processes.starts[0].failedWith, c.error);
    EXPECT_EQ(machine.processes.list.size(), 1u);
    EXPECT_TRUE(machine.OpenResources().empty());
  }
}

TEST(CreateProcess, AProgramThatStaysRunningEndsWhenTheTestEndsIt) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\TestRVX.exe", "MZ");
  int waitsSeen = 0;
  winsim::Program program;
  program.main = [](const std::wstring&) { return 0u; };
  program.staysRunning = true;
  program.whileWaitedFor = [&](winsim::Process& process) {
    // Polls do not end it; the first unbounded wait does.
    if (++waitsSeen == 2) machine.processes.End(process.id, 5);
  };
  machine.processes.SetProgram(L"C:\\work\\TestRVX.exe", program);

  StartResult result = Start(kEngineLine);
  ASSERT_TRUE(result.started);
  auto running = machine.processes.Find(result.info.dwProcessId);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->commandLine, kEngineLine);
  EXPECT_EQ(running->parentId, GetCurrentProcessId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(result.info.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(result.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, result.info.dwProcessId);
  EXPECT_NE(opened, nullptr);

  EXPECT_EQ(WaitForSingleObject(result.info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(waitsSeen, 2);
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(WaitForSingleObject(result.info.hThread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(opened);
  CloseHandle(result.info.hThread);
  CloseHandle(result.info.hProcess);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
