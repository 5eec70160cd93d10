// winsim's version records, metrics and WOW64 state, pinned as Windows
// gives them: the last error set to a marker, the call, result and error.
#include <gtest/gtest.h>

#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

// Set before a call to see what the call does to the last error: still there afterwards, it was
// left alone; replaced, the call set an error of its own.
const DWORD kMarker = 0xDEADBEEF;

// The size field alone selects the record. The plain one takes 276 bytes, five DWORDs and 128
// two-byte units (20 + 256); the extended one adds three WORDs and two BYTEs, which makes 284.
TEST(WinsimSystem, GetVersionExWFillsEitherRecordAndRefusesAsTold) {
  winsim::Machine machine;
  OSVERSIONINFOEXW ex = {};
  ex.dwOSVersionInfoSize = 284;
  SetLastError(kMarker);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwBuildNumber, 7601u);
  EXPECT_EQ(ex.dwPlatformId, 2u);
  EXPECT_EQ(std::wstring(ex.szCSDVersion), L"Service Pack 1");
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  // The plain record leaves what lies past it alone.
  OSVERSIONINFOEXW plain = {};
  plain.dwOSVersionInfoSize = 276;
  // A value the call would not write by itself, so finding it again shows that nothing past byte
  // 276 was touched.
  plain.wServicePackMajor = 0x7777;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&plain)));
  EXPECT_EQ(plain.dwBuildNumber, 7601u);
  EXPECT_EQ(plain.wServicePackMajor, 0x7777);

  // The two refusals are separate: with the extended record refused, the plain one still answers,
  // which is what a caller falling back to it depends on.
  winsim::SystemOf(machine).refuseExtendedRecord = true;
  SetLastError(kMarker);
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&plain)));
  winsim::SystemOf(machine).refusePlainRecord = true;
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&plain)));

  // A size that fits neither record is outside the model, so winsim throws instead of making up an
  // answer.
  OSVERSIONINFOW odd = {};
  odd.dwOSVersionInfoSize = 100;
  EXPECT_THROW(GetVersionExW(&odd), winsim::UnmodeledCall);
}

// With 128 units the array is full and its last element, index 127, is text. Code that reads the
// field must stop at its length and not count on a terminating zero.
TEST(WinsimSystem, AServicePackOf128UnitsFillsTheFieldWithoutATerminator) {
  winsim::Machine machine;
  winsim::SystemOf(machine).servicePack = std::wstring(128, L'x');
  OSVERSIONINFOEXW ex = {};
  ex.dwOSVersionInfoSize = 284;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.szCSDVersion[127], L'x');
}

TEST(WinsimSystem, MetricsNativeProcessorAndWow64) {
  winsim::Machine machine;
  auto& system = winsim::SystemOf(machine);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
  system.serverR2 = 1;
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
  // A metric winsim does not model throws, so a new use in the tool shows up at once and does not
  // pass as 0.
  EXPECT_THROW(GetSystemMetrics(0), winsim::UnmodeledCall);

  system.nativeArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  system.wow64 = true;
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  // Both functions are looked up by name, as a program must that also runs on systems without
  // them. The step through void (*)() keeps compilers from warning about a cast between unlike
  // function types.
  auto native = reinterpret_cast<void (*)(LPSYSTEM_INFO)>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "GetNativeSystemInfo")));
  auto isWow64 = reinterpret_cast<BOOL (*)(HANDLE, PBOOL)>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "IsWow64Process")));
  ASSERT_NE(native, nullptr);
  ASSERT_NE(isWow64, nullptr);
  SYSTEM_INFO info = {};
  native(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  BOOL wow64 = FALSE;
  EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
  EXPECT_EQ(wow64, TRUE);

  // Stands for a system whose kernel32 lacks the function: the lookup gives null and sets the
  // error a caller can test for.
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "IsWow64Process");
  SetLastError(kMarker);
  EXPECT_EQ(GetProcAddress(kernel32, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

// The main thread carries two layouts at once, which agree on the start address at depth 2: the
// ntdll return lies at depth 9 and the older process return at 15.
TEST(WinsimSystem, TheToolsThreadsCarryTheSystemsStartFrames) {
  winsim::Machine machine;
  winsim::SystemOf(machine);
  winsim::Process& self = machine.processes.Self();
  winsim::Thread& main = *self.threads.front();
  EXPECT_EQ(main.StackWord(2), main.startAddress);
  EXPECT_EQ(main.StackWord(9), winsim::NtdllStartReturn(machine));
  EXPECT_EQ(main.StackWord(15), winsim::ProcessStartReturn(machine));
  EXPECT_NE(self.ModuleAt(winsim::NtdllStartReturn(machine)), nullptr);
  EXPECT_EQ(self.ModuleAt(winsim::ThreadStartReturn(machine)), self.ModuleAt(winsim::ProcessStartReturn(machine)));
}

// The body does not matter; the thread exists for the frame on its stack, and it ends at once so
// that the wait below succeeds.
DWORD WINAPI EndAtOnce(LPVOID) { return 0; }

TEST(WinsimSystem, WinesAndWindows10sFramesOnTheThreadsTheToolCreates) {
  struct {
    winsim::StartFrames frames;
    std::vector<std::pair<uint32_t, bool>> startAt;  // depth, and whether the start address lies there
    uint32_t returnDepth;
  } cases[] = {
      {winsim::StartFrames::kWine, {{3, true}, {7, false}}, 7},
      {winsim::StartFrames::kWindows10, {{3, true}, {7, true}}, 8},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::UseStartFrames(machine, c.frames);
    SetLastError(kMarker);
    // The parameter is an arbitrary number, never used as a pointer, that can be recognised at
    // depth 2.
    HANDLE thread = CreateThread(nullptr, 0, EndAtOnce, reinterpret_cast<LPVOID>(uintptr_t{0x4B4C}), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetLastError(), kMarker);
    EXPECT_EQ(WaitForSingleObject(thread, 2000), WAIT_OBJECT_0);
    CloseHandle(thread);
    winsim::Process& self = machine.processes.Self();
    // The newest thread is last in the list. Its stack can still be read although it has ended and
    // its handle is closed.
    const winsim::Thread& created = *self.threads.back();
    EXPECT_EQ(created.StackWord(2), 0x4B4Cu);
    for (const auto& at : c.startAt) EXPECT_EQ(created.StackWord(at.first) == created.startAddress, at.second);
    uint32_t back = winsim::StartFrameReturn(machine, c.frames);
    EXPECT_EQ(created.StackWord(c.returnDepth), back);
    EXPECT_EQ(self.ModuleAt(back), self.ModuleNamed(L"ntdll.dll"));
    // The main thread is laid out alike, with the PEB as its parameter.
    const winsim::Thread& main = *self.threads.front();
    EXPECT_EQ(main.StackWord(2), self.peb);
    EXPECT_EQ(main.StackWord(3), main.startAddress);
    EXPECT_EQ(main.StackWord(c.returnDepth), back);
  }
}

// Windows reports 6.2 to programs whose manifest does not name a later system; this machine gives
// the true 10.0. It has no service pack, so the text is empty and the number 0.
TEST(WinsimSystem, AWindows10MachineReportsVersion10) {
  winsim::Machine machine;
  winsim::MakeWindows10(machine);
  OSVERSIONINFOEXW ex = {};
  ex.dwOSVersionInfoSize = 284;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_EQ(ex.dwMinorVersion, 0u);
  EXPECT_EQ(ex.dwBuildNumber, 19045u);
  EXPECT_EQ(ex.szCSDVersion[0], 0);
  EXPECT_EQ(ex.wServicePackMajor, 0);
}

}  // namespace
