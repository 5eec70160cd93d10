// A whole run of the 64-bit build with Clean=1 on a machine where no
// process's width can be told (IsWow64Process is not there to ask): the
// sweep names no process, reads none of their modules, and writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/whole_run.h"
#include "x64/hook_machine64.h"

namespace {

struct PatchedProcesses {
  winsim::Process& host;   // native 64-bit
  winsim::Process& agent;  // WOW64
};

// A native and a WOW64 process, each with its sendto patched.
PatchedProcesses AddPatchedProcesses(winsim::Machine& machine) {
  winsim::Process& host = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k LocalService");
  winsim::Process& agent = machine.processes.Add(L"C:\\Program Files (x86)\\Agent\\agent.exe", L"agent.exe",
                                                 winsim::ProcessKind::kWow64);
  hooks64_test::Patch(host, hooks64_test::LoadWs2(machine, host, hooks64_test::k64BitWs2));
  hooks64_test::Patch(agent, hooks64_test::LoadWs2(machine, agent, hooks64_test::k32BitWs2));
  return {host, agent};
}

TEST(HookWidthUnknown, AProcessWhoseWidthCannotBeToldIsOnlyNamedInDebugLogAndTheSummary) {
  support::WholeRun run;
  auto [host, agent] = AddPatchedProcesses(run.machine);
  run.machine.processes.RemoveLibraryFunction(L"kernel32.dll", "IsWow64Process");
  run.WriteOptions("[options]\r\nClean=1\r\n");
  const auto hostPages = hooks64_test::PagesOf(host), agentPages = hooks64_test::PagesOf(agent);

  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(run.ConsoleBytes(), testing::Not(testing::HasSubstr("Checking Process")));
  std::vector<std::wstring> lines;
  std::vector<std::string> entries;
  for (uint32_t id : {run.machine.processes.selfId, host.id, agent.id}) {
    lines.push_back(L"Process [" + std::to_wstring(id) + L"] not checked: its width cannot be told\n");
    entries.push_back(hooks64_test::NotCheckedEntry(id, "null", "processWidthUnknown"));
  }
  EXPECT_EQ(hooks64_test::DebugLinesStartingWith(run, L"Process ["), lines);
  EXPECT_EQ(hooks64_test::NotCheckedArray(run), hooks64_test::NotCheckedOf(entries));
  EXPECT_TRUE(hooks64_test::PagesOf(host) == hostPages) << "a page's bytes or protection changed";
  EXPECT_TRUE(hooks64_test::PagesOf(agent) == agentPages) << "a page's bytes or protection changed";
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

// One process among others: only it goes unread; the others are swept and restored.
TEST(HookWidthUnknown, OnlyTheProcessWhoseWidthCannotBeToldIsLeftUnread) {
  support::WholeRun run;
  auto [host, agent] = AddPatchedProcesses(run.machine);
  agent.wow64QueryError = ERROR_ACCESS_DENIED;
  run.WriteOptions("[options]\r\nClean=1\r\n");
  const auto agentPages = hooks64_test::PagesOf(agent);

  EXPECT_EQ(run.Run(), 0);
  const std::string console = run.ConsoleBytes();
  EXPECT_THAT(console, testing::HasSubstr("Checking Process : (" + std::to_string(host.id) + ")"));
  EXPECT_THAT(console, testing::HasSubstr("\tsendto hooked... clean OK\r\n"));
  EXPECT_THAT(console, testing::Not(testing::HasSubstr("Checking Process : (" + std::to_string(agent.id) + ")")));
  EXPECT_EQ(hooks64_test::DebugLinesStartingWith(run, L"Process ["),
            std::vector<std::wstring>{L"Process [" + std::to_wstring(agent.id) + L"] not checked: its width cannot be told\n"});
  EXPECT_EQ(hooks64_test::NotCheckedArray(run),
            hooks64_test::NotCheckedOf({hooks64_test::NotCheckedEntry(agent.id, "null", "processWidthUnknown")}));
  EXPECT_TRUE(hooks64_test::PagesOf(agent) == agentPages) << "a page's bytes or protection changed";
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

}  // namespace
