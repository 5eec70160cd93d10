// Whole runs of the 64-bit build on 64-bit Windows: a machine with 64-bit
// services.exe and svchost.exe -k netsvcs and a WOW64 process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/whole_run.h"

namespace {

struct Machine64 {
  support::WholeRun run;
  winsim::Process& services =
      run.machine.processes.Add(L"C:\\Windows\\system32\\services.exe", L"C:\\Windows\\system32\\services.exe");
  winsim::Process& host = run.machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe",
                                                    L"C:\\Windows\\system32\\svchost.exe -k netsvcs");
  winsim::Process& agent = run.machine.processes.Add(L"C:\\Program Files (x86)\\Agent\\agent.exe",
                                                     L"\"C:\\Program Files (x86)\\Agent\\agent.exe\"",
                                                     winsim::ProcessKind::kWow64);
};

size_t Count(const std::string& bytes, const std::string& text) {
  size_t count = 0;
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++count;
  return count;
}

TEST(Build64Run, TheRunRecordNamesTheX64Build) {
  Machine64 machine;
  EXPECT_EQ(machine.run.Run({L"-s"}), 0);
  const std::string summary = machine.run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
  EXPECT_NE(summary.find("\n  \"build\": \"x64\",\n"), std::string::npos) << summary;
}

TEST(Build64Run, TheHookSweepNamesEveryProcessOnceTheWow64OneAmongThem) {
  Machine64 machine;
  EXPECT_EQ(machine.run.Run(), 0);
  const std::string console = machine.run.ConsoleBytes();
  const std::string sweep = support::ToolSweepLine() +
                            support::SweepLine(machine.services.id, "C:\\Windows\\system32\\services.exe") +
                            support::SweepLine(machine.host.id, "C:\\Windows\\system32\\svchost.exe") +
                            support::SweepLine(machine.agent.id, "C:\\Program Files (x86)\\Agent\\agent.exe");
  EXPECT_NE(console.find(sweep), std::string::npos) << console;
  EXPECT_EQ(Count(console, "Checking Process"), 4u) << console;
  EXPECT_THAT(machine.run.LeftOpen(), testing::IsEmpty());
}

}  // namespace
