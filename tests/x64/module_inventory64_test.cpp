// The 64-bit build's module inventory: a native 64-bit process named from
// its 64-bit loader list, a WOW64 one from its 32-bit list, and the module
// calls' own answers wherever the walk cannot give them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/loader_list.h"
#include "platform/owner.h"
#include "platform/process_width.h"
#include "platform/win32.h"
#include "tests/platform/module_inventory_expect.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"

namespace {

using module_inventory_test::ExpectTheCallsAnswers;
using module_inventory_test::ExpectTheWalkListsThem;
using module_inventory_test::Listing;

const DWORD kModuleAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

TEST(ModuleInventory64, AnswersAsTheModuleCallsDoInEitherWidth) {
  struct {
    const char* what;
    winsim::ProcessKind kind;
    std::function<void(winsim::Machine&, winsim::Process&)> arrange;
    bool walkLists;  // the walk itself names every module
  } cases[] = {
      {"a native 64-bit process", winsim::ProcessKind::k64Bit, [](winsim::Machine&, winsim::Process&) {}, true},
      {"a native 64-bit process with a path longer than the room", winsim::ProcessKind::k64Bit,
       [](winsim::Machine&, winsim::Process& p) {
         p.AddModule(L"C:\\Program Files\\" + std::wstring(280, L'y') + L".dll", 0, 0x2000);
       },
       true},
      {"a native 64-bit process with a name that cannot be read", winsim::ProcessKind::k64Bit,
       [](winsim::Machine&, winsim::Process& p) { p.modules[1].nameError = ERROR_PARTIAL_COPY; }, false},
      {"a WOW64 process", winsim::ProcessKind::kWow64, [](winsim::Machine&, winsim::Process&) {}, true},
      // Wine names no 32-bit PEB: every answer is the calls' own.
      {"a WOW64 process under Wine", winsim::ProcessKind::kWow64,
       [](winsim::Machine& m, winsim::Process&) { winsim::MakeWine64(m); }, false},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\agent.exe", L"agent.exe", c.kind);
    target.needsDebugPrivilege = false;
    target.AddModule(L"C:\\WINDOWS\\system32\\helper.dll", 0, 0x30000);
    c.arrange(machine, target);
    const platform::ProcessWidth width =
        c.kind == winsim::ProcessKind::kWow64 ? platform::ProcessWidth::k32Bit : platform::ProcessWidth::k64Bit;
    platform::UniqueHandle process(OpenProcess(kModuleAccess, FALSE, target.id));
    const std::vector<HMODULE> handles = Listing(process.Get(), width);
    const platform::ModuleInventory inventory(process.Get(), width, handles.size());
    ExpectTheCallsAnswers(inventory, process.Get(), handles, c.what);
    if (c.walkLists) ExpectTheWalkListsThem(process.Get(), width, c.what);
  }
}

}  // namespace
