// Whole runs on machines that lack a system library the tool loads by path,
// or a function of one: Debug.log names the library and the run goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/whole_run.h"

namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::Not;

const std::string kCleanConsole = "Scanning, please wait...\r\n\r\n" +
                                  support::ToolSweepLine() +
                                  "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n";

TEST(SystemLibraries, AStockMachineLoadsEveryOneWithoutAWord) {
  support::WholeRun run;
  EXPECT_EQ(run.Run(), 0);
  for (const std::wstring& message : run.DebugMessages()) EXPECT_EQ(message.find(L"Load library"), std::wstring::npos);
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

TEST(SystemLibraries, OneThatCannotBeLoadedIsNamedInDebugLog) {
  struct {
    const wchar_t* library;
    const char* function;  // nullptr: the whole library is absent
    const wchar_t* message;
  } cases[] = {
      {L"wintrust.dll", nullptr, L"Load library C:\\WINDOWS\\system32\\wintrust.dll failed [126]\n"},
      {L"crypt32.dll", nullptr, L"Load library C:\\WINDOWS\\system32\\crypt32.dll failed [126]\n"},
      {L"crypt32.dll", "CertCloseStore", L"Load library C:\\WINDOWS\\system32\\crypt32.dll failed [127]\n"},
      {L"psapi.dll", nullptr, L"Load library C:\\WINDOWS\\system32\\psapi.dll failed [126]\n"},
      {L"user32.dll", nullptr, L"Load library C:\\WINDOWS\\system32\\user32.dll failed [126]\n"},
      {L"imagehlp.dll", nullptr, L"Load library C:\\WINDOWS\\system32\\imagehlp.dll failed [126]\n"},
  };
  for (const auto& c : cases) {
    support::WholeRun run;
    if (c.function) run.machine.processes.RemoveLibraryFunction(c.library, c.function);
    else run.machine.processes.RemoveLibrary(c.library);
    EXPECT_EQ(run.Run(), 0) << c.message;
    auto messages = run.DebugMessages();
    ASSERT_FALSE(messages.empty());
    // Named once, right after the logs were opened, before any phase.
    EXPECT_EQ(messages.front(), c.message);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::wstring(c.message)), 1);
    EXPECT_EQ(run.ConsoleBytes(), kCleanConsole) << c.message;
    EXPECT_THAT(run.LeftOpen(), IsEmpty()) << c.message;
  }
}

// The trust calls load imagehlp.dll (and it dbghelp.dll), the service
// manager's calls rpcrt4.dll, by bare name: a copy beside the tool would win
// where the system keeps no list of known libraries. The tool has loaded each
// by its full path before the libraries that pull it in, and still holds it
// when the run ends.
TEST(SystemLibraries, WhatSystemLibrariesPullInIsLoadedByFullPathFirstAndHeld) {
  support::WholeRun run;
  EXPECT_EQ(run.Run(), 0);
  const std::vector<std::wstring>& requests = run.machine.processes.loadRequests;
  auto first = [&](const std::wstring& ending) {
    return std::find_if(requests.begin(), requests.end(), [&](const std::wstring& request) {
             return request.size() >= ending.size() && request.compare(request.size() - ending.size(), ending.size(), ending) == 0;
           }) - requests.begin();
  };
  auto wintrust = first(L"\\wintrust.dll");
  ASSERT_LT(static_cast<size_t>(wintrust), requests.size());
  for (const wchar_t* name : {L"imagehlp.dll", L"dbghelp.dll", L"rpcrt4.dll"}) {
    std::wstring path = std::wstring(L"C:\\WINDOWS\\system32\\") + name;
    EXPECT_LT(first(path), wintrust) << name;
    EXPECT_THAT(requests, Not(Contains(std::wstring(name)))) << "loaded by bare name";
    EXPECT_NE(run.machine.processes.Self().ModuleAt(
                  run.machine.processes.FindLibrary(name)->BaseIn(run.machine.processes.Self().kind)), nullptr) << name;
  }
}

}  // namespace
