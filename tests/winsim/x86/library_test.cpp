// The tool's own libraries: finding, loading and freeing them, and their functions.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// Exercises the module functions on the calling process itself: lookup by name, counted loads and
// frees, and the search for exported functions. Each test builds a machine first, and the Win32
// calls then act on it without being handed it, so it must exist before the first call and outlive
// the last. The marker is put into the last error before a call to tell two outcomes apart:
// success leaves it in place and failure replaces it. Loads that were not yet freed show up in the
// machine's open resources, which the load tests expect to end up empty.
const DWORD kMarker = 0xdeadbeef;

// Keeps the low 32 bits so that handles compare with the addresses written here. The step through
// uintptr_t is needed because a pointer cannot be cast straight to a narrower integer.
uint32_t Base(HMODULE module) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module)); }

TEST(GetModuleHandle, FindsTheSystemLibrariesEveryProcessHasByAnyFormOfTheirName) {
  winsim::Machine machine;
  for (const wchar_t* name :
       {L"ntdll.dll", L"NTDLL.DLL", L"ntdll", L"Ntdll.dll", L"C:\\Windows\\System32\\ntdll.dll"}) {
    SetLastError(kMarker);
    EXPECT_EQ(Base(GetModuleHandleW(name)), 0x7C900000u) << name;
    EXPECT_EQ(GetLastError(), kMarker) << name;
  }
  EXPECT_EQ(Base(GetModuleHandleW(L"kernel32.dll")), 0x7C800000u);
  EXPECT_EQ(Base(GetModuleHandleW(nullptr)), 0x00400000u);
  // The first library exists but is not loaded. The second shares its file name with a loaded
  // module but has another folder, so a full path must match as a whole.
  for (const wchar_t* name : {L"ws2_32.dll", L"C:\\work\\ntdll.dll"}) {
    SetLastError(kMarker);
    EXPECT_EQ(GetModuleHandleW(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
}

// Two loads under different spellings share one module and raise its count to 2. The first free
// leaves the module in place, the second removes it, and a third finds nothing.
TEST(LoadLibrary, ALoadedLibraryIsAModuleUntilItsLastFree) {
  winsim::Machine machine;
  winsim::Process& self = machine.processes.Self();
  SetLastError(kMarker);
  HMODULE first = LoadLibraryW(L"ws2_32.dll");
  HMODULE second = LoadLibraryExW(L"C:\\WINDOWS\\system32\\WS2_32.DLL", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_EQ(GetLastError(), kMarker);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetModuleHandleW(L"ws2_32"), first);
  EXPECT_NE(self.ModuleAt(Base(first)), nullptr);
  // There is one entry for each load, not for each library, so a missing free shows even while the
  // module is still in use.
  EXPECT_EQ(machine.OpenResources(), (std::vector<std::string>{"library ws2_32.dll", "library ws2_32.dll"}));

  // The image maps the library's file, as another process's view shows it.
  wchar_t name[MAX_PATH] = {};
  EXPECT_GT(GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<LPVOID>(uintptr_t(Base(first) + 0x1234)), name,
                               MAX_PATH),
            0u);
  EXPECT_EQ(std::wstring(name), L"\\Device\\HarddiskVolume1\\WINDOWS\\system32\\ws2_32.dll");

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(self.ModuleAt(Base(first)), nullptr);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(self.ModuleAt(Base(first)), nullptr);
  EXPECT_TRUE(machine.OpenResources().empty());
  SetLastError(kMarker);
  // The handle is now just a number: the value that was good for two frees no longer names a
  // module.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // Loading kernel32 and freeing it leaves it where it always is.
  HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
  // The load is counted although kernel32.dll was there already, so it still has to be paired with
  // a free.
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"library kernel32.dll"});
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), kernel32);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(LoadLibrary, OnlyTheSystemFolderHoldsLibraries) {
  winsim::Machine machine;
  // A known library in the wrong folder and an unknown one fail with the same error.
  for (const wchar_t* name : {L"C:\\work\\ws2_32.dll", L"nosuch.dll"}) {
    SetLastError(kMarker);
    EXPECT_EQ(LoadLibraryW(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(GetProcAddress, GivesCallableFunctionsAndAddressesInTheImage) {
  winsim::Machine machine;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  SetLastError(kMarker);
  FARPROC query = GetProcAddress(ntdll, "NtQueryInformationProcess");
  EXPECT_NE(query, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  // Known only by its place in the image: base + RVA.
  FARPROC zw = GetProcAddress(ntdll, "ZwQueryInformationProcess");
  // The address is 0x7C900000 + 0xD7E0. It is compared as a number and not called.
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(zw)), 0x7C90D7E0u);

  struct Case {
    HMODULE module;
    const char* name;
    DWORD error;
  } cases[] = {
      {ntdll, "ntqueryinformationprocess", ERROR_PROC_NOT_FOUND},  // names keep their case
      {ntdll, "NoSuchFunction", ERROR_PROC_NOT_FOUND},
      {reinterpret_cast<HMODULE>(uintptr_t(0x71AB0000)), "sendto", ERROR_MOD_NOT_FOUND},  // not loaded here
  };
  // The error tells the two failures apart: the module is there but lacks the name, or the handle
  // names no module at all.
  for (const Case& c : cases) {
    SetLastError(kMarker);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST(GetProcAddress, ATestCanTakeAFunctionOrAWholeLibraryAway) {
  winsim::Machine machine;
  machine.processes.RemoveLibraryFunction(L"ntdll.dll", "NtQueryInformationThread");
  SetLastError(kMarker);
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_NE(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess"), nullptr);

  // The whole library goes last, because the lookups above need a handle to it.
  machine.processes.RemoveLibrary(L"ntdll.dll");
  SetLastError(kMarker);
  EXPECT_EQ(GetModuleHandleW(L"ntdll.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(kMarker);
  EXPECT_EQ(LoadLibraryW(L"ntdll.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // A function a test adds, in a library of its own.
  machine.processes.AddLibraryFunction(L"dnsapi.dll", "DnsQuery_A", nullptr, 0x2345);
  // The library is known only because a function was added to it, so the load has to come after
  // that step.
  HMODULE dnsapi = LoadLibraryW(L"dnsapi.dll");
  // The function was registered with a null pointer, so what comes back is its place in the image,
  // the base plus the offset given.
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProcAddress(dnsapi, "DnsQuery_A"))),
            Base(dnsapi) + 0x2345);
  FreeLibrary(dnsapi);
  // A fresh machine has the whole catalog again.
}

// The inner block ends the first machine before the second is built, so the library removed from
// one must not stay missing in the next.
TEST(GetProcAddress, EveryMachineStartsWithTheWholeCatalog) {
  {
    winsim::Machine machine;
    machine.processes.RemoveLibrary(L"ntdll.dll");
  }
  winsim::Machine machine;
  EXPECT_NE(GetProcAddress(GetModuleHandleW(L"ntdll"), "NtQueryInformationThread"), nullptr);
}

}  // namespace
