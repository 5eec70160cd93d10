// The process list, the modules of a process and their names, and the file an address maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

// Checks the process list, the module queries on another process, the file names behind mapped
// addresses and the long form of paths. The module tests share a fixture whose target has four
// modules in a fixed order, and they change its fields to make a query fail or to imitate an older
// system. Before most calls the last error is set to a marker, which a success must leave and a
// failure must replace. Sizes are the recurring theme: the tests pin down what is written and
// returned when a buffer is too small, and the rule differs from function to function.
const DWORD kMarker = 0xdeadbeef;
// The module queries need both rights; a handle with the query right alone is refused further
// down.
const DWORD kModuleAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
const wchar_t kHostPath[] = L"C:\\WINDOWS\\system32\\svchost.exe";

uint32_t Base(HMODULE module) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module)); }
HMODULE ModuleAt(uint32_t base) { return reinterpret_cast<HMODULE>(uintptr_t(base)); }

// The machine comes first because target refers into it, and it outlives the destructor's body,
// which still asks it for open resources.
struct Modules : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(kHostPath, L"svchost.exe -k netsvcs");
  HANDLE process = nullptr;

  Modules() {
    target.needsDebugPrivilege = false;
    // Added after the main module, ntdll.dll and kernel32.dll, this one takes index 3, which the
    // tests below rely on.
    target.AddModule(L"C:\\WINDOWS\\system32\\rpcss.dll", 0x20000000, 0x30000);
    process = OpenProcess(kModuleAccess, FALSE, target.id);
  }
  // The handle is closed before the check, so a test that opens another one must close it itself.
  ~Modules() override {
    CloseHandle(process);
    EXPECT_TRUE(machine.OpenResources().empty());
  }
};

TEST_F(Modules, ListsTheMainModuleFirstThenTheSystemLibrariesAndTheRest) {
  HMODULE modules[8] = {};
  DWORD needed = 0;
  SetLastError(kMarker);
  EXPECT_TRUE(EnumProcessModules(process, modules, sizeof(modules), &needed));
  EXPECT_EQ(GetLastError(), kMarker);
  // The size is in bytes, not modules, and tells how much of the larger array was filled.
  ASSERT_EQ(needed, 4 * sizeof(HMODULE));
  EXPECT_EQ(Base(modules[0]), 0x00400000u);
  EXPECT_EQ(Base(modules[1]), 0x7C900000u);  // ntdll.dll
  EXPECT_EQ(Base(modules[2]), 0x7C800000u);  // kernel32.dll
  EXPECT_EQ(Base(modules[3]), 0x20000000u);

  wchar_t path[MAX_PATH] = {};
  SetLastError(kMarker);
  // Lengths leave out the terminator: 20 characters of folder and 9 of file name make 29.
  EXPECT_EQ(GetModuleFileNameExW(process, modules[1], path, MAX_PATH), 29u);
  EXPECT_EQ(std::wstring(path), L"C:\\WINDOWS\\system32\\ntdll.dll");
  // A null module stands for the main one, so this gives the path of the executable: 20 + 11 = 31.
  EXPECT_EQ(GetModuleFileNameExW(process, nullptr, path, MAX_PATH), 31u);
  EXPECT_EQ(std::wstring(path), kHostPath);
  char narrow[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameExA(process, modules[3], narrow, MAX_PATH), 29u);
  EXPECT_STREQ(narrow, "C:\\WINDOWS\\system32\\rpcss.dll");
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, path, MAX_PATH), 11u);
  EXPECT_EQ(std::wstring(path), L"svchost.exe");
  EXPECT_EQ(GetLastError(), kMarker);

  MODULEINFO info = {};
  EXPECT_TRUE(GetModuleInformation(process, modules[3], &info, sizeof(info)));
  EXPECT_EQ(info.lpBaseOfDll, reinterpret_cast<LPVOID>(uintptr_t(0x20000000)));
  EXPECT_EQ(info.SizeOfImage, 0x30000u);
}

TEST_F(Modules, ATooSmallListSucceedsWithWhatFitsAndTheSizeItNeeds) {
  HMODULE modules[2] = {};
  DWORD needed = 0;
  SetLastError(kMarker);
  // The call reports success although just 2 of 4 modules fit. A caller notices the cut only by
  // comparing the size needed with the size of its buffer.
  EXPECT_TRUE(EnumProcessModules(process, modules, sizeof(modules), &needed));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(needed, 4 * sizeof(HMODULE));
  EXPECT_EQ(Base(modules[1]), 0x7C900000u);

  // A module list that cannot be read (being changed, not yet set up).
  target.enumModulesFailure.error = ERROR_PARTIAL_COPY;
  // The size is written even though the call fails, so a nonzero size is no sign of success.
  target.enumModulesFailure.needed = 0x400;
  needed = 0;
  SetLastError(kMarker);
  EXPECT_FALSE(EnumProcessModules(process, modules, sizeof(modules), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  EXPECT_EQ(needed, 0x400u);
}

TEST_F(Modules, NamesAreCutToTheBufferAndTerminated) {
  wchar_t path[8];
  struct Case {
    DWORD size;
    DWORD copied;
    const wchar_t* text;
  } cases[] = {{8, 7, L"C:\\WIND"}, {1, 0, L""}, {2, 1, L"C"}};
  // Room for 8 gives 7 characters and a terminator, and room for 1 gives the terminator alone. The
  // returned count leaves the terminator out.
  for (const Case& c : cases) {
    // Refilled for each case, so text left by the case before cannot pass as a result.
    std::fill(path, path + 8, L'#');
    SetLastError(kMarker);
    EXPECT_EQ(GetModuleFileNameExW(process, nullptr, path, c.size), c.copied) << c.size;
    EXPECT_EQ(std::wstring(path), c.text) << c.size;
    EXPECT_EQ(GetLastError(), kMarker);
  }
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, path, 5), 4u);
  EXPECT_EQ(std::wstring(path), L"svch");
}

TEST_F(Modules, BeforeVistaACutNameFillsTheBufferWithoutATerminator) {
  // A major version below 6 switches the name functions to the older way of cutting.
  winsim::SystemOf(machine).major = 5;
  wchar_t wide[9];
  char narrow[9];
  // The arrays are one character longer than the size passed, so the last # shows that nothing was
  // written past the end.
  std::fill(wide, wide + 9, L'#');
  std::fill(narrow, narrow + 9, '#');
  SetLastError(kMarker);
  EXPECT_EQ(GetModuleFileNameExW(process, nullptr, wide, 8), 8u);
  EXPECT_EQ(GetLastError(), kMarker);
  // The length is given because no terminator is there to stop at: 8 characters of the path, then
  // the untouched #.
  EXPECT_EQ(std::wstring(wide, 9), L"C:\\WINDO#");
  EXPECT_EQ(GetModuleFileNameExA(process, nullptr, narrow, 8), 8u);
  EXPECT_EQ(std::string(narrow, 9), "C:\\WINDO#");
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, wide, 4), 4u);
  EXPECT_EQ(std::wstring(wide, 5), L"svchI");
  // A name that fits is terminated as ever.
  wchar_t room[12];
  // Twelve is the exact fit: 11 characters and the terminator.
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, room, 12), 11u);
  EXPECT_EQ(std::wstring(room), L"svchost.exe");
}

TEST_F(Modules, QueriesFailForAModuleThatIsNotThereOrThatATestBreaks) {
  wchar_t path[MAX_PATH];
  MODULEINFO info = {};
  SetLastError(kMarker);
  EXPECT_EQ(GetModuleFileNameExW(process, ModuleAt(0x30000000), path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(kMarker);
  // One byte less than the structure is enough for a refusal, even though the module exists.
  EXPECT_FALSE(GetModuleInformation(process, ModuleAt(0x20000000), &info, sizeof(info) - 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Names and information fail independently, each with its own error, while the module stays in
  // the list.
  target.modules[3].nameError = ERROR_PARTIAL_COPY;
  target.modules[3].informationError = ERROR_ACCESS_DENIED;
  SetLastError(kMarker);
  EXPECT_EQ(GetModuleFileNameExW(process, ModuleAt(0x20000000), path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  SetLastError(kMarker);
  EXPECT_FALSE(GetModuleInformation(process, ModuleAt(0x20000000), &info, sizeof(info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Removing the module also takes its errors away, and the listing falls from 4 to 3.
  target.RemoveModule(0x20000000);
  HMODULE modules[8];
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModules(process, modules, sizeof(modules), &needed));
  EXPECT_EQ(needed, 3 * sizeof(HMODULE));

  // A listing that fails once, as one taken while the loader changes the list can.
  target.enumModulesFailure = {ERROR_PARTIAL_COPY, 0x400, true};
  // The third field, true, makes this failure last for one call. The second call below succeeds
  // with no reset, unlike a caller that meets a lasting failure.
  SetLastError(kMarker);
  EXPECT_FALSE(EnumProcessModules(process, modules, sizeof(modules), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  EXPECT_EQ(needed, 0x400u);
  SetLastError(kMarker);
  EXPECT_TRUE(EnumProcessModules(process, modules, sizeof(modules), &needed));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(needed, 3 * sizeof(HMODULE));

  // Without both rights nothing about modules can be read.
  HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, target.id);
  // This handle lacks the right to read memory, so both the listing and the name are refused.
  SetLastError(kMarker);
  EXPECT_FALSE(EnumProcessModules(query, modules, sizeof(modules), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(kMarker);
  EXPECT_EQ(GetModuleFileNameExW(query, nullptr, path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(query);
}

TEST_F(Modules, MappedFileNamesAreDevicePathsForImagesOnly) {
  wchar_t name[MAX_PATH] = {};
  SetLastError(kMarker);
  // The address need not be a module's base: this one lies 0xD7E0 bytes into ntdll.dll.
  DWORD length = GetMappedFileNameW(process, reinterpret_cast<LPVOID>(uintptr_t(0x7C90D7E0)), name, MAX_PATH);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::wstring(name), L"\\Device\\HarddiskVolume1\\WINDOWS\\system32\\ntdll.dll");
  EXPECT_EQ(length, std::wstring(name).size());

  target.memory.Map(0x00A00000, 0x1000, PAGE_EXECUTE_READWRITE);
  // The first address lies in the region just mapped, which is executable but has no file behind
  // it; the second lies outside that region. Both give the same error, so it does not tell the two
  // apart.
  for (uint32_t address : {0x00A00010u, 0x00100000u}) {
    SetLastError(kMarker);
    EXPECT_EQ(GetMappedFileNameW(process, reinterpret_cast<LPVOID>(uintptr_t(address)), name, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNEXP_NET_ERR)) << std::hex << address;
  }
}

TEST(EnumProcesses, GivesIdsInOrderAsFarAsTheyFit) {
  winsim::Machine machine;
  machine.processes.AddWithId(0, L"[System Process]", L"");
  machine.processes.AddWithId(4, L"System", L"");
  // With the two fixed ids and the tool's own process this makes 1103, more than the 1024 ids that
  // fit into 4096 bytes.
  for (int k = 0; k < 1100; ++k) machine.processes.Add(kHostPath, L"svchost.exe");
  std::vector<DWORD> ids(2000, 0xFFFFFFFF);
  DWORD returned = 0;
  SetLastError(kMarker);
  // A cut list still succeeds, and the size returned equals the size given. A caller that gets a
  // full buffer must therefore ask again with a larger one to know whether it has everything.
  EXPECT_TRUE(EnumProcesses(ids.data(), 4096, &returned));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(returned, 4096u);
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[1], 4u);
  EXPECT_EQ(ids[2], machine.processes.selfId);
  // The strict comparison rules out repeated ids as well as a wrong order.
  for (size_t k = 3; k < 1024; ++k) EXPECT_LT(ids[k - 1], ids[k]);
  // The first slot past the 4096 bytes still holds the filler, so the call kept to the size it was
  // given.
  EXPECT_EQ(ids[1024], 0xFFFFFFFFu);

  EXPECT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * 4), &returned));
  // Here 4412 bytes are returned out of 8000, and being less than the buffer this proves the list
  // complete.
  EXPECT_EQ(returned, 1103u * 4);
  // The idle process is listed but never opened.
  SetLastError(kMarker);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GetLongPathName, AnExistingPathIsItsOwnLongFormAndAMissingOneFails) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\WINDOWS\\system32\\svchost.exe", std::string("MZ"));
  wchar_t path[MAX_PATH] = L"C:\\WINDOWS\\system32\\svchost.exe";
  SetLastError(kMarker);
  // Input and output are the same buffer, which the function has to allow.
  EXPECT_EQ(GetLongPathNameW(path, path, MAX_PATH), 31u);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::wstring(path), kHostPath);
  wchar_t small[8] = L"unused";
  // A short buffer gives the size needed with the terminator, 32, while success gives the length
  // without it, 31. A result larger than the buffer thus means that nothing was written.
  EXPECT_EQ(GetLongPathNameW(path, small, 8), 32u);
  EXPECT_EQ(std::wstring(small), L"unused");
  SetLastError(kMarker);
  EXPECT_EQ(GetLongPathNameW(L"C:\\WINDOWS\\system32\\gone.exe", path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(GetLongPathName, ShortNamesBecomeLongOnesAndAnUnknownShortNameFails) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\Program Files\\Karv\\host.exe", std::string("MZ"));
  machine.files.SetShortName(L"C:\\Program Files", L"PROGRA~1");
  wchar_t path[MAX_PATH] = L"C:\\progra~1\\Karv\\host.exe";
  SetLastError(kMarker);
  // The result is longer than the input, 30 characters against 25, and is written over it, so the
  // input must be read in full before it is replaced. The short name is matched without regard to
  // case.
  EXPECT_EQ(GetLongPathNameW(path, path, MAX_PATH), 30u);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::wstring(path), L"C:\\Program Files\\Karv\\host.exe");
  wchar_t small[20] = L"unused";
  // The size asked for is that of the long form, 30 + 1, and not that of the path passed in.
  EXPECT_EQ(GetLongPathNameW(L"C:\\PROGRA~1\\Karv\\host.exe", small, 20), 31u);
  EXPECT_EQ(std::wstring(small), L"unused");
  SetLastError(kMarker);
  // Only PROGRA~1 was given to a folder, so a short name that merely looks alike is a missing
  // file.
  EXPECT_EQ(GetLongPathNameW(L"C:\\PROGRA~2\\Karv\\host.exe", path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
