// The 64-bit tool's own process: no WOW64 process and never redirected, its
// libraries at their 64-bit places, its threads run on real threads with
// 8-byte stack words, the real routine address and 64-bit Wine's start frame.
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

DWORD WINAPI Routine(LPVOID) { return 7; }

std::wstring MappedFile(uint64_t address) {
  wchar_t path[MAX_PATH] = {};
  if (!GetMappedFileNameW(GetCurrentProcess(), At(address), path, MAX_PATH)) return L"";
  return path;
}

TEST(OwnProcess64, IsNoWow64ProcessAndItsFileOpensAreNeverRedirected) {
  winsim::Machine machine;
  BOOL isWow64 = TRUE;
  EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &isWow64));
  EXPECT_FALSE(isWow64);
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(info.lpMaximumApplicationAddress, At(0x7FFFFFEFFFF));

  // A 64-bit process opens the System32 file itself.
  machine.files.PutFile(L"C:\\Windows\\System32\\a.dll", "64");
  machine.files.PutFile(L"C:\\Windows\\SysWOW64\\a.dll", "32");
  HANDLE file = CreateFileW(L"C:\\Windows\\System32\\a.dll", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  char bytes[2] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, bytes, 2, &read, nullptr));
  EXPECT_EQ(std::string(bytes, 2), "64");
  CloseHandle(file);
}

TEST(OwnProcess64, LibrariesLieAtTheir64BitPlacesAndExportsAt64BitAddresses) {
  winsim::Machine machine;
  EXPECT_EQ(GetModuleHandleW(L"ntdll"), At(0x7FEFFD00000));
  EXPECT_EQ(GetModuleHandleW(nullptr), At(0x140000000));
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "ZwQueryInformationProcess"), At(0x7FEFFD00000 + 0xD7E0));
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  EXPECT_EQ(psapi, At(0x7FEFF980000));
  EXPECT_EQ(MappedFile(0x7FEFF980000), L"\\Device\\HarddiskVolume1\\WINDOWS\\system32\\psapi.dll");
  EXPECT_TRUE(FreeLibrary(psapi));
  EXPECT_EQ(MappedFile(0x7FEFF980000), L"");
  EXPECT_EQ(machine.processes.Self().imagePath, L"C:\\work\\KarvelonRemover64.exe");
}

TEST(OwnProcess64, AThreadOfTheToolRunsWith64BitWinesStartFrameAndTheRealRoutineAddress) {
  winsim::Machine machine;
  const uint64_t routine = reinterpret_cast<uintptr_t>(&Routine);
  winsim::SystemOf(machine);  // the tool's threads get their frames from here on
  HANDLE thread = CreateThread(nullptr, 0, &Routine, At(0x4B4C524E), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);

  BYTE start[8] = {};
  EXPECT_EQ(x64::QueryThread()(thread, ThreadQuerySetWin32StartAddress, start, sizeof start, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Field(start, 0, 8), routine);
  BYTE basic[48] = {};
  EXPECT_EQ(x64::QueryThread()(thread, ThreadBasicInformation, basic, sizeof basic, nullptr), STATUS_SUCCESS);
  const uint64_t stackBase = x64::ReadPointer(GetCurrentProcess(), Field(basic, 8, 8) + 8, 8);
  std::vector<BYTE> words = x64::Read(GetCurrentProcess(), stackBase - 64 * 8, 64 * 8);
  ASSERT_EQ(words.size(), 64u * 8);
  auto below = [&](size_t depth) { return Field(words.data(), (64 - depth) * 8, 8); };
  EXPECT_EQ(below(3), 0x4B4C524Eu);  // the parameter
  EXPECT_EQ(below(4), routine);
  EXPECT_EQ(below(51), winsim::NtdllStartReturn(machine));
  EXPECT_EQ(below(57), winsim::ThreadStartReturn(machine));
  EXPECT_EQ(MappedFile(below(51)), L"\\Device\\HarddiskVolume1\\WINDOWS\\system32\\ntdll.dll");
  EXPECT_EQ(MappedFile(below(57)), L"\\Device\\HarddiskVolume1\\WINDOWS\\system32\\kernel32.dll");
  EXPECT_EQ(MappedFile(below(30)), L"\\Device\\HarddiskVolume1\\WINDOWS\\system32\\ntdll.dll");  // no live return
  for (size_t depth : {1, 2, 5, 29, 31, 50, 52, 56, 58, 64}) EXPECT_EQ(below(depth), 0u) << depth;
  CloseHandle(thread);
}

TEST(OwnProcess64, ATestLaysOutTheStackOfAThreadTheToolWillCreateIn8ByteWords) {
  winsim::Machine machine;
  winsim::Process& self = machine.processes.Self();
  winsim::SystemOf(machine);
  self.onThreadCreated = [](winsim::Thread& thread) {
    thread.SetStackWord(5, thread.startAddress);
    thread.SetStackWord(9, 0x7FEFFB00000 + 0x159C9);
  };
  HANDLE thread = CreateThread(nullptr, 0, &Routine, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  const winsim::Thread& laidOut = *self.threads.back();
  EXPECT_EQ(laidOut.StackWord(5), reinterpret_cast<uintptr_t>(&Routine));
  EXPECT_EQ(laidOut.StackWord(9), 0x7FEFFB159C9u);
  EXPECT_EQ(laidOut.StackWord(51), 0u);  // the test's layout stands alone
  alignas(16) CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  EXPECT_TRUE(GetThreadContext(thread, &context));
  EXPECT_EQ(context.Rsp, laidOut.stackBase - 9 * 8);
  CloseHandle(thread);
}

}  // namespace
