// A 32-bit process's modules named from one walk of its loader list, and
// the module calls' own answers wherever the walk cannot give them.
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

// GetModuleFileNameExW and GetModuleInformation need both rights on the process they ask about.
const DWORD kModuleAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
// The listing, the inventory and the direct walk share this width, because their modules are
// matched with each other one by one.
const platform::ProcessWidth kWidth = platform::ProcessWidth::k32Bit;

// The folder prefix takes 17 units and the extension 4, so 257 units give 236 letters x between
// them. The count must be at least 21: below that the unsigned subtraction wraps to a huge length.
std::wstring PathOfLength(size_t units) {
  std::wstring path = L"C:\\Program Files\\";
  path += std::wstring(units - path.size() - 4, L'x');
  return path + L".dll";
}

// The loader list's memory-order head, from PEB.Ldr.
uint64_t MemoryOrderHead(const winsim::Process& process) { return process.memory.ReadWord(process.peb + 0x0C) + 0x14; }

// One state of the target's module list. The arrangement runs before the listing and the inventory
// are taken, so both see the same state.
struct Setting {
  const char* what;
  bool windows10;  // else Windows XP, which leaves a cut name unterminated
  std::function<void(winsim::Process&)> arrange;
  // Must be false where a row makes a module call fail, since ExpectTheWalkListsThem asserts that
  // both calls succeed for each module.
  bool walkLists;  // the walk itself names every module
};


TEST(ModuleInventory, AnswersAsTheModuleCallsDoWhateverTheLoaderListHolds) {
  const Setting settings[] = {
      {"as loaded", false, [](winsim::Process&) {}, true},
      {"as loaded, Windows 10", true, [](winsim::Process&) {}, true},
      {"paths around the rooms' ends, Windows XP", false,
       [](winsim::Process& p) {
         // The lengths straddle the two rooms, 259 and 260 units with the terminator counted. A
         // path of 258 units fits both, one of 259 fits only the larger, and 260 and 300 are cut
         // in both.
         for (size_t units : {257, 258, 259, 260, 300}) p.AddModule(PathOfLength(units), 0, 0x2000);
       },
       true},
      {"paths around the rooms' ends, Windows 10", true,
       [](winsim::Process& p) {
         for (size_t units : {257, 258, 259, 260, 300}) p.AddModule(PathOfLength(units), 0, 0x2000);
       },
       true},
      {"a name that cannot be read", false, [](winsim::Process& p) { p.modules[1].nameError = ERROR_PARTIAL_COPY; },
       false},
      {"an extent that cannot be read", false,
       [](winsim::Process& p) { p.modules[2].informationError = ERROR_ACCESS_DENIED; }, false},
      {"a size changed after loading", false, [](winsim::Process& p) { p.modules[3].size = 0x1234; }, true},
  };
  for (const Setting& s : settings) {
    winsim::Machine machine;
    if (s.windows10) winsim::MakeWindows10(machine);
    winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
    target.needsDebugPrivilege = false;
    target.AddModule(L"C:\\WINDOWS\\system32\\rpcss.dll", 0x20000000, 0x30000);
    // Rows index as far as modules[3], so the process must hold at least four modules by now.
    s.arrange(target);
    platform::UniqueHandle process(OpenProcess(kModuleAccess, FALSE, target.id));
    const std::vector<HMODULE> handles = Listing(process.Get(), kWidth);
    const platform::ModuleInventory inventory(process.Get(), kWidth, handles.size());
    // Where a row makes a call fail, this still compares the failed result and the last error.
    ExpectTheCallsAnswers(inventory, process.Get(), handles, s.what);
    if (s.walkLists) ExpectTheWalkListsThem(process.Get(), kWidth, s.what);
  }
}

// The inventory's constructor makes the walk, so a row takes effect either just before it or just
// after it.
TEST(ModuleInventory, AModuleTheWalkDidNotReachIsAskedAboutAlone) {
  struct {
    const char* what;
    bool afterWalk;  // else between the listing and the walk
    std::function<void(winsim::Process&)> arrange;
  } cases[] = {
      {"loaded after the walk", true,
       [](winsim::Process& p) { p.AddModule(L"C:\\WINDOWS\\system32\\late.dll", 0x30000000, 0x4000); }},
      {"a list that cannot be followed", false,
       [](winsim::Process& p) { p.memory.SetProtection(p.memory.ReadWord(MemoryOrderHead(p)), 1, PAGE_NOACCESS); }},
      {"a list without loader data", false, [](winsim::Process& p) { p.memory.WriteWord(p.peb + 0x0C, 0); }},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
    target.needsDebugPrivilege = false;
    platform::UniqueHandle process(OpenProcess(kModuleAccess, FALSE, target.id));
    // Taken while the loader list is still intact, so the rows that break the list still have
    // handles to ask about.
    std::vector<HMODULE> handles = Listing(process.Get(), kWidth);
    if (!c.afterWalk) c.arrange(target);
    const platform::ModuleInventory inventory(process.Get(), kWidth, handles.size());
    if (c.afterWalk) {
      c.arrange(target);
      // Listed again so that the handles include the late module. The inventory was built before
      // it was loaded, and the first listing would never ask about it.
      handles = Listing(process.Get(), kWidth);
    }
    ExpectTheCallsAnswers(inventory, process.Get(), handles, c.what);
  }
}

TEST(LoaderListWalk, EndsAfterAsManyModulesAsAskedOnAListThatLoopsAndFailsOnOneItCannotFollow) {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  target.needsDebugPrivilege = false;
  platform::UniqueHandle process(OpenProcess(kModuleAccess, FALSE, target.id));
  // The head's first link is the address of the first entry's own link field, so writing there
  // redirects the walk.
  const uint64_t first = target.memory.ReadWord(MemoryOrderHead(target));
  target.memory.WriteWord(first, static_cast<uint32_t>(first));  // the first entry leads to itself
  std::vector<platform::LoaderModule> walked;
  ASSERT_TRUE(platform::WalkLoaderList(process.Get(), kWidth, 5, walked));
  // Reaching the limit counts as success: the walk returns the same first module five times
  // instead of running on.
  ASSERT_EQ(walked.size(), 5u);
  for (const platform::LoaderModule& module : walked) EXPECT_EQ(module.base, target.modules.front().base);

  target.memory.SetProtection(first, 1, PAGE_NOACCESS);
  // The list still holds the five modules of the walk above. With a single blank entry, a size of
  // 1 afterwards shows that the failed walk neither emptied the list nor added to it.
  walked.assign(1, platform::LoaderModule{});
  EXPECT_FALSE(platform::WalkLoaderList(process.Get(), kWidth, 5, walked));
  EXPECT_EQ(walked.size(), 1u) << "a failed walk leaves the list it was given";
}

}  // namespace
