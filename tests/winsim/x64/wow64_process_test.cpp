// A WOW64 process as the 64-bit tool reads it: its 32-bit view (PEB32,
// TEB32s, 32-bit stacks and modules, the x86 context) and WOW64's 64-bit
// side, as Windows 7 shows them and, switch by switch, as Wine does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/api/ntdll.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"
#include "winsim/x64/remote_reads.h"

namespace {

using x64::At;
using x64::Field;
using x64::kMarker;

// Checks what a 64-bit caller sees of a simulated WOW64 process, using a process handle and a
// thread handle that the fixture opens before a test and closes after it. Its helpers turn raw
// query buffers, module lists and paths into plain numbers and strings, so a test can follow an
// address out of a PEB or TEB into the target's memory and compare the result with the machine's
// own fields. Switches for Wine or Windows XP are flipped on the same machine while the handles
// are open and show in the calls that follow, so the order of steps inside a test matters.
typedef BOOL (*EnumModulesExFn)(HANDLE, HMODULE*, DWORD, LPDWORD, DWORD);
typedef BOOL (*Wow64ContextFn)(HANDLE, PWOW64_CONTEXT);

const wchar_t kImage[] = L"C:\\Program Files (x86)\\Agent\\agent.exe";
const wchar_t kLine[] = L"\"C:\\Program Files (x86)\\Agent\\agent.exe\" /service";
const uint32_t kWormStart = 0x00A30000;

// The machine is declared first because the target and worm references are initialised from it,
// and it is destroyed last, so the destructor can still ask it what is open.
struct Wow64Process : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(kImage, kLine, winsim::ProcessKind::kWow64);
  winsim::Thread& worm = target.AddThread(kWormStart);
  HANDLE process = nullptr;
  HANDLE thread = nullptr;

  // The privilege requirement is dropped before the opens, because nothing here enables a debug
  // privilege.
  Wow64Process() {
    target.needsDebugPrivilege = false;
    process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, target.id);
    thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  }
  // The fixture's own handles are closed before the check, so whatever is still open then was left
  // by the test body. A test that opens a handle or loads a library must release it before it
  // ends.
  ~Wow64Process() override {
    CloseHandle(thread);
    CloseHandle(process);
    EXPECT_TRUE(machine.OpenResources().empty());
  }
  // The answer is as wide as a pointer of the caller, hence 8 bytes even though the PEB it names
  // lies below 4 GB.
  uint64_t Peb32() {
    BYTE peb32[8] = {};
    EXPECT_EQ(x64::QueryProcess()(process, ProcessWow64Information, peb32, sizeof peb32, nullptr), STATUS_SUCCESS);
    return Field(peb32, 0, 8);
  }
  // In the 64-bit layout the 4-byte exit status is padded to 8, so the TEB address starts at
  // offset 8.
  uint64_t Teb64() {
    BYTE basic[48] = {};
    EXPECT_EQ(x64::QueryThread()(thread, ThreadBasicInformation, basic, sizeof basic, nullptr), STATUS_SUCCESS);
    return Field(basic, 8, 8);
  }
  // The filtered listing is looked up by name at run time, since not every system the machine
  // imitates exports it. The size comes back in bytes: three modules of 8 bytes each give 24,
  // which Bases needs to know how many entries to take.
  std::vector<uint64_t> Listed(DWORD filter) {
    auto enumerate = x64::Exported<EnumModulesExFn>(L"kernel32.dll", "K32EnumProcessModulesEx");
    HMODULE modules[16] = {};
    DWORD needed = 0;
    EXPECT_TRUE(enumerate(process, modules, sizeof modules, &needed, filter));
    return x64::Bases(modules, needed);
  }
  std::wstring NameOf(uint64_t base) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_NE(GetModuleFileNameExW(process, reinterpret_cast<HMODULE>(uintptr_t(base)), path, MAX_PATH), 0u);
    return path;
  }
};

// A successful call must leave the last error alone, which the marker set beforehand shows.
TEST_F(Wow64Process, BothPebsLeadToTheCommandLineAndClass26NamesThe32BitOne) {
  BOOL isWow64 = FALSE;
  SetLastError(kMarker);
  EXPECT_TRUE(IsWow64Process(process, &isWow64));
  EXPECT_TRUE(isWow64);
  EXPECT_EQ(GetLastError(), kMarker);

  EXPECT_EQ(Peb32(), 0x7EFDE000u);
  EXPECT_EQ(x64::CommandLineFrom(process, 0x7EFDE000, 4), kLine);
  EXPECT_EQ(x64::ReadPointer(process, 0x7EFDE000 + 0x08, 4), 0x00400000u);  // the image base
  BYTE basic[48] = {};
  EXPECT_EQ(x64::QueryProcess()(process, ProcessBasicInformation, basic, sizeof basic, nullptr), STATUS_SUCCESS);
  // The 64-bit PEB address is at offset 8, after the padded exit status. It differs from the
  // 32-bit PEB by 0x1000, yet both must lead to the same text.
  EXPECT_EQ(Field(basic, 8, 8), 0x7EFDF000u);
  EXPECT_EQ(x64::CommandLineFrom(process, Field(basic, 8, 8), 8), kLine);
  // Laid out again, the command line changes in both views.
  target.LayOutCommandLine(L"agent.exe /again");
  // The PEB addresses are given as literals again, so this also shows that the PEBs stay where
  // they were while the text they lead to changes.
  EXPECT_EQ(x64::CommandLineFrom(process, 0x7EFDE000, 4), L"agent.exe /again");
  EXPECT_EQ(x64::CommandLineFrom(process, 0x7EFDF000, 8), L"agent.exe /again");

  // Kept to the end: from here on Peb32() gives a yes-or-no answer and no longer an address to
  // read from.
  winsim::SystemOf(machine).wow64InformationIsOne = true;  // as Wine answers
  EXPECT_EQ(Peb32(), 1u);
}

TEST_F(Wow64Process, ATeb64NamesItsTeb32WhoseStackHolds32BitWords) {
  // Stack words are counted in 4-byte steps down from the stack base: word 3 lies at stackBase -
  // 12 and word 17 at stackBase - 68.
  worm.SetStackWord(3, kWormStart);
  worm.SetStackWord(17, 0x7C80B713);
  const uint64_t teb64 = Teb64();
  EXPECT_EQ(teb64, worm.teb64);
  EXPECT_EQ(x64::ReadPointer(process, teb64 + 0x180C, 4), 0x2000u);  // WowTebOffset
  const uint64_t teb32 = teb64 + 0x2000;
  EXPECT_EQ(teb32, worm.teb);
  // The same fields sit at different offsets on the two sides because pointers double in size: the
  // stack base at 0x04 against 0x08, the PEB at 0x30 against 0x60.
  EXPECT_EQ(x64::ReadPointer(process, teb32 + 0x04, 4), worm.stackBase);
  EXPECT_EQ(x64::ReadPointer(process, teb32 + 0x30, 4), target.peb);
  EXPECT_EQ(x64::ReadPointer(process, teb64 + 0x08, 8), worm.stack64Base);
  EXPECT_EQ(x64::ReadPointer(process, teb64 + 0x60, 8), target.peb64);
  EXPECT_EQ(x64::ReadPointer(process, worm.stackBase - 3 * 4, 4), kWormStart);
  EXPECT_EQ(x64::ReadPointer(process, worm.stackBase - 17 * 4, 4), 0x7C80B713u);
  // Filled with ones so that a query writing just the low half would be caught: it would read back
  // as 0xFFFFFFFF00A30000 and not 0x00A30000.
  BYTE start[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(x64::QueryThread()(thread, ThreadQuerySetWin32StartAddress, start, sizeof start, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Field(start, 0, 8), kWormStart);  // zero-extended

  auto wow64Context = x64::Exported<Wow64ContextFn>(L"kernel32.dll", "Wow64GetThreadContext");
  WOW64_CONTEXT narrow = {};
  // The flags are input: they choose which register groups the call fills in, so they must be set
  // before it.
  narrow.ContextFlags = WOW64_CONTEXT_FULL;
  SetLastError(kMarker);
  EXPECT_TRUE(wow64Context(thread, &narrow));
  EXPECT_EQ(GetLastError(), kMarker);
  // The stack pointer rests on the deepest word set above, number 17, and not on number 3.
  EXPECT_EQ(narrow.Esp, worm.stackBase - 17 * 4);
  EXPECT_EQ(narrow.Eip, kWormStart);

  // GetThreadContext gives the 64-bit side: WOW64's own stack and wow64cpu.dll.
  alignas(16) CONTEXT wide = {};
  // The control group is enough here, as it holds Rip, Rsp and SegCs, the registers checked below.
  wide.ContextFlags = CONTEXT_CONTROL;
  EXPECT_TRUE(GetThreadContext(thread, &wide));
  EXPECT_TRUE(wide.Rsp >= worm.stack64Limit && wide.Rsp < worm.stack64Base) << std::hex << wide.Rsp;
  // Taking off the module's base leaves the offset, which ties the instruction pointer to
  // wow64cpu.dll: 0x74D61E7B - 0x74D60000 = 0x1E7B.
  EXPECT_EQ(wide.Rip - target.ModuleNamed(L"wow64cpu.dll")->base, 0x1E7Bu);
  EXPECT_EQ(wide.SegCs, 0x33);
  // Wine's WOW64 has no 64-bit side: the 32-bit registers, zero-extended.
  winsim::SystemOf(machine).wow64WithoutNativeSide = true;
  EXPECT_TRUE(GetThreadContext(thread, &wide));
  EXPECT_EQ(wide.Rsp, worm.stackBase - 17 * 4);
  EXPECT_EQ(wide.Rip, kWormStart);
}

TEST_F(Wow64Process, ListingsShowTheSideTheirFilterNamesAndNamesLieInSysWOW64) {
  const uint64_t image = 0x00400000, ntdll32 = 0x7C900000, kernel32 = 0x7C800000;
  const uint64_t ntdll64 = 0x7FEFFD00000, wow64 = 0x74D70000, wow64win = 0x74D00000, wow64cpu = 0x74D60000;
  // The image belongs to both sides, while ntdll.dll is there twice, once for each side at its own
  // base.
  const std::vector<uint64_t> side32 = {image, ntdll32, kernel32};
  const std::vector<uint64_t> side64 = {image, ntdll64, wow64, wow64win, wow64cpu};
  EXPECT_EQ(Listed(LIST_MODULES_32BIT), side32);
  EXPECT_EQ(Listed(LIST_MODULES_DEFAULT), side64);
  EXPECT_EQ(Listed(LIST_MODULES_64BIT), side64);
  // The combined list names the shared image once: 3 + 5 - 1 = 7 entries, the 32-bit side first.
  EXPECT_EQ(Listed(LIST_MODULES_ALL), (std::vector<uint64_t>{image, ntdll32, kernel32, ntdll64, wow64, wow64win, wow64cpu}));
  HMODULE modules[16] = {};
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModules(process, modules, sizeof modules, &needed));
  EXPECT_EQ(x64::Bases(modules, needed), side64);
  // psapi.dll has the same function, which Vista has only there.
  HMODULE psapi = LoadLibraryW(L"C:\\WINDOWS\\system32\\psapi.dll");
  auto fromPsapi = x64::Exported<EnumModulesExFn>(L"psapi.dll", "EnumProcessModulesEx");
  ASSERT_NE(fromPsapi, nullptr);
  SetLastError(kMarker);
  // The filters run from 0 to 3, so 4 is the first value that names no side and the call must
  // refuse it.
  EXPECT_FALSE(fromPsapi(process, modules, sizeof modules, &needed, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  FreeLibrary(psapi);

  EXPECT_EQ(NameOf(ntdll32), L"C:\\WINDOWS\\SysWOW64\\ntdll.dll");
  EXPECT_EQ(NameOf(ntdll64), L"C:\\WINDOWS\\system32\\ntdll.dll");
  EXPECT_EQ(NameOf(image), kImage);
  wchar_t mapped[MAX_PATH] = {};
  EXPECT_NE(GetMappedFileNameW(process, At(kernel32 + 0x1000), mapped, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(mapped), L"\\Device\\HarddiskVolume1\\WINDOWS\\SysWOW64\\kernel32.dll");

  // Wine names the 32-bit libraries in system32 and lists them with every filter.
  winsim::MakeWine64(machine);
  EXPECT_EQ(NameOf(ntdll32), L"C:\\WINDOWS\\system32\\ntdll.dll");
  EXPECT_EQ(Listed(LIST_MODULES_DEFAULT), side32);
  EXPECT_EQ(Listed(LIST_MODULES_ALL), side32);
  // The mapped name does not follow the switch: the loader's name for a 32-bit library now says
  // system32, while the file behind the mapping is still the one in SysWOW64.
  EXPECT_NE(GetMappedFileNameW(process, At(kernel32 + 0x1000), mapped, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(mapped), L"\\Device\\HarddiskVolume1\\WINDOWS\\SysWOW64\\kernel32.dll");
}

// The 32-bit loader list, as a reader that has only the PEB32 follows it:
// PEB32.Ldr at 0x0C; the load-order and memory-order heads at 0x0C and 0x14
// of PEB_LDR_DATA32; in each entry its links at 0x00 and 0x08, DllBase at
// 0x18, SizeOfImage at 0x20 and FullDllName at 0x24.
TEST_F(Wow64Process, The32BitLoaderListHoldsThe32BitModulesInLoadAndMemoryOrder) {
  // Entries compare by all three fields, so comparing two vectors checks contents and order
  // together.
  struct Entry {
    uint64_t base;
    uint64_t size;
    std::wstring path;
    bool operator==(const Entry& other) const {
      return base == other.base && size == other.size && path == other.path;
    }
  };
  // Both lists run through the same entries but use different link fields, so a link is not yet
  // the entry's start. In memory order a link points 8 bytes in, and taking off linksOffset brings
  // DllBase back to entry + 0x18. An empty list has a head that points to itself and gives no
  // entries; the limit of 16 ends the walk if the links never return to the head.
  auto walk = [&](uint64_t headOffset, uint64_t linksOffset) {
    const uint64_t head = x64::ReadPointer(process, Peb32() + 0x0C, 4) + headOffset;
    std::vector<Entry> entries;
    uint64_t previous = head;
    for (uint64_t link = x64::ReadPointer(process, head, 4); link != head && entries.size() < 16;
         link = x64::ReadPointer(process, link, 4)) {
      EXPECT_EQ(x64::ReadPointer(process, link + 4, 4), previous) << "the backward link";
      previous = link;
      const uint64_t entry = link - linksOffset;
      entries.push_back({x64::ReadPointer(process, entry + 0x18, 4), x64::ReadPointer(process, entry + 0x20, 4),
                         x64::CountedText(process, entry + 0x24, 4)});
    }
    // By now previous is the last link followed, or the head itself if the list was empty, so this
    // closes the ring backwards.
    EXPECT_EQ(x64::ReadPointer(process, head + 4, 4), previous) << "the head's backward link";
    return entries;
  };
  // Builds the same entries through the module functions, without touching the loader list. The
  // result is a snapshot, so it must be taken again after modules change.
  auto expected = [&] {
    std::vector<Entry> entries;
    for (uint64_t base : Listed(LIST_MODULES_32BIT)) {
      MODULEINFO info = {};
      EXPECT_TRUE(GetModuleInformation(process, reinterpret_cast<HMODULE>(uintptr_t(base)), &info, sizeof info));
      entries.push_back({base, info.SizeOfImage, NameOf(base)});
    }
    return entries;
  };
  std::vector<Entry> modules = expected();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[1].path, L"C:\\WINDOWS\\SysWOW64\\ntdll.dll");
  EXPECT_EQ(walk(0x0C, 0x00), modules);
  EXPECT_EQ(walk(0x14, 0x08), modules);
  // A library loaded later joins both lists; one unloaded leaves them.
  const winsim::Module& loaded = target.AddModule(L"C:\\WINDOWS\\SysWOW64\\ws2_32.dll", 0x71AB0000, 0x17000);
  modules = expected();
  ASSERT_EQ(modules.size(), 4u);
  EXPECT_EQ(modules[3].base, loaded.base);
  EXPECT_EQ(walk(0x14, 0x08), modules);
  // kernel32.dll stands between ntdll.dll and the new library, so its removal must join its two
  // neighbours in both directions, which walk checks through the backward links.
  target.RemoveModule(0x7C800000);
  modules = expected();
  EXPECT_EQ(modules.size(), 3u);
  EXPECT_EQ(walk(0x0C, 0x00), modules);
  EXPECT_EQ(walk(0x14, 0x08), modules);
}

TEST_F(Wow64Process, WindowsXp64HasNeitherTheFilteredListingNorTheX86Context) {
  // The process handle was opened before the switch and still works after it, as the last query
  // shows.
  winsim::MakeWindowsXp64(machine);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  for (const char* name : {"K32EnumProcessModulesEx", "Wow64GetThreadContext"}) {
    SetLastError(kMarker);
    EXPECT_EQ(GetProcAddress(kernel32, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << name;
  }
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  EXPECT_EQ(GetProcAddress(psapi, "EnumProcessModulesEx"), nullptr);
  // This function is still found, so the null above means that the one export is missing and not
  // that psapi.dll failed to load.
  EXPECT_NE(GetProcAddress(psapi, "EnumProcessModules"), nullptr);
  FreeLibrary(psapi);
  BOOL isWow64 = FALSE;
  EXPECT_TRUE(IsWow64Process(process, &isWow64));
  EXPECT_TRUE(isWow64);
}

}  // namespace

namespace {

// IsWow64Process tells the two kinds apart, and a test can make it fail on one process.
TEST_F(Wow64Process, IsWow64ProcessTellsItsKindOrFailsAsATestSays) {
  winsim::Process& native = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k netsvcs",
                                                  winsim::ProcessKind::k64Bit);
  native.needsDebugPrivilege = false;
  HANDLE nativeHandle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, native.id);
  // 7 is neither TRUE nor FALSE, so a call that wrote nothing cannot pass for an answer.
  BOOL answer = 7;
  SetLastError(kMarker);
  EXPECT_TRUE(IsWow64Process(process, &answer));
  EXPECT_EQ(answer, TRUE);
  EXPECT_TRUE(IsWow64Process(nativeHandle, &answer));
  EXPECT_EQ(answer, FALSE);
  EXPECT_EQ(GetLastError(), kMarker);

  // The error is set on the target alone; the native process must go on answering.
  target.wow64QueryError = ERROR_ACCESS_DENIED;
  answer = 7;
  EXPECT_FALSE(IsWow64Process(process, &answer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(answer, 7);  // untouched on failure
  EXPECT_TRUE(IsWow64Process(nativeHandle, &answer));
  CloseHandle(nativeHandle);
}

}  // namespace
