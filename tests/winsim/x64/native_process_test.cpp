// A native 64-bit process as the 64-bit tool reads it: 64-bit records, PEB
// and parameters, modules above 4 GB, TEBs, 8-byte stack words, the x64
// context, memory at 64-bit addresses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <string>
#include <vector>

#include "winsim/api/ntdll.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/memory_control.h"
#include "winsim/win32.h"
#include "winsim/x64/remote_reads.h"

namespace {

using x64::At;
using x64::Field;
using x64::kMarker;

const wchar_t kLine[] = L"C:\\Windows\\system32\\svchost.exe -k netsvcs";
const uint64_t kWormStart = 0x000000D5F0A30000;  // private memory above 4 GB, in no module

struct NativeProcess : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", kLine);
  HANDLE process = nullptr;

  NativeProcess() {
    target.needsDebugPrivilege = false;
    process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE,
                          target.id);
  }
  ~NativeProcess() override {
    CloseHandle(process);
    EXPECT_TRUE(machine.OpenResources().empty());
  }
};

TEST_F(NativeProcess, TheBasicRecordIs64BitAndItsPebLeadsToTheCommandLine) {
  BYTE basic[48] = {};
  ULONG length = 0;
  EXPECT_EQ(x64::QueryProcess()(process, ProcessBasicInformation, basic, sizeof basic, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 48u);
  EXPECT_EQ(Field(basic, 0, 4), 0x103u);  // still running
  EXPECT_EQ(Field(basic, 8, 8), 0x7FFFFFDF000u);
  EXPECT_EQ(Field(basic, 32, 8), target.id);
  EXPECT_EQ(x64::CommandLineFrom(process, Field(basic, 8, 8), 8), kLine);
  EXPECT_EQ(x64::ReadPointer(process, target.peb + 0x10, 8), 0x140000000u);  // the image base
  EXPECT_EQ(x64::CountedText(process, target.processParameters + 0x60, 8), target.imagePath);

  // The 32-bit record, and the 32-bit PEB that a native process has not.
  BYTE small[24] = {}, wow64[8] = {1};
  EXPECT_EQ(x64::QueryProcess()(process, ProcessBasicInformation, small, sizeof small, nullptr),
            STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(x64::QueryProcess()(process, ProcessWow64Information, wow64, sizeof wow64, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Field(wow64, 0, 8), 0u);
  EXPECT_EQ(x64::QueryProcess()(process, ProcessWow64Information, wow64, 4, nullptr), STATUS_INFO_LENGTH_MISMATCH);
  BOOL isWow64 = TRUE;
  SetLastError(kMarker);
  EXPECT_TRUE(IsWow64Process(process, &isWow64));
  EXPECT_FALSE(isWow64);
  EXPECT_EQ(GetLastError(), kMarker);
}

TEST_F(NativeProcess, ModulesLieAbove4GBAndAreNamedAndMeasuredWhole) {
  HMODULE modules[8] = {};
  DWORD needed = 0;
  SetLastError(kMarker);
  ASSERT_TRUE(EnumProcessModules(process, modules, sizeof modules, &needed));
  EXPECT_EQ(x64::Bases(modules, needed), (std::vector<uint64_t>{0x140000000, 0x7FEFFD00000, 0x7FEFFB00000}));
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameExW(process, modules[2], path, MAX_PATH), 32u);
  EXPECT_EQ(std::wstring(path), L"C:\\WINDOWS\\system32\\kernel32.dll");
  char narrow[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameExA(process, modules[1], narrow, MAX_PATH), 29u);
  EXPECT_STREQ(narrow, "C:\\WINDOWS\\system32\\ntdll.dll");
  MODULEINFO info = {};
  EXPECT_TRUE(GetModuleInformation(process, modules[1], &info, sizeof info));
  EXPECT_EQ(info.lpBaseOfDll, At(0x7FEFFD00000));
  EXPECT_EQ(info.SizeOfImage, 0x1A9000u);
  EXPECT_EQ(GetLastError(), kMarker);

  // A module the test places goes above 4 GB too; its base cut to 32 bits names nothing.
  winsim::Module& added = target.AddModule(L"C:\\Windows\\system32\\rpcss.dll", 0, 0x20000);
  EXPECT_GT(added.base, 0xFFFFFFFFu);
  EXPECT_EQ(x64::Read(process, added.base, 2).size(), 2u);
  SetLastError(kMarker);
  EXPECT_EQ(GetModuleFileNameExW(process, reinterpret_cast<HMODULE>(uintptr_t(uint32_t(added.base))), path, MAX_PATH),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(NativeProcess, ThreadsHave64BitTebsStartAddressesAndStacksOf8ByteWords) {
  winsim::Thread& worm = target.AddThread(kWormStart);
  worm.SetStackWord(4, kWormStart);
  worm.SetStackWord(7, 0x7FEFFB159C9);
  HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, worm.id);
  ASSERT_NE(thread, nullptr);

  BYTE basic[48] = {};
  EXPECT_EQ(x64::QueryThread()(thread, ThreadBasicInformation, basic, sizeof basic, nullptr), STATUS_SUCCESS);
  const uint64_t teb = Field(basic, 8, 8);
  EXPECT_EQ(teb, worm.teb);
  EXPECT_GT(teb, 0xFFFFFFFFu);
  EXPECT_EQ(Field(basic, 16, 8), target.id);
  EXPECT_EQ(Field(basic, 24, 8), worm.id);
  EXPECT_EQ(x64::ReadPointer(process, teb + 0x08, 8), worm.stackBase);
  EXPECT_EQ(x64::ReadPointer(process, teb + 0x10, 8), worm.stackLimit);
  EXPECT_EQ(x64::ReadPointer(process, teb + 0x30, 8), teb);
  EXPECT_EQ(x64::ReadPointer(process, teb + 0x60, 8), target.peb);
  BYTE start[8] = {};
  EXPECT_EQ(x64::QueryThread()(thread, ThreadQuerySetWin32StartAddress, start, sizeof start, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(Field(start, 0, 8), kWormStart);
  // The 32-bit tool's record sizes are refused.
  EXPECT_EQ(x64::QueryThread()(thread, ThreadQuerySetWin32StartAddress, start, 4, nullptr), STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(x64::QueryThread()(thread, ThreadBasicInformation, basic, 28, nullptr), STATUS_INFO_LENGTH_MISMATCH);

  EXPECT_EQ(x64::ReadPointer(process, worm.stackBase - 4 * 8, 8), kWormStart);
  EXPECT_EQ(worm.StackWord(7), 0x7FEFFB159C9u);

  alignas(16) BYTE record[sizeof(CONTEXT) + 16] = {};
  CONTEXT& context = *reinterpret_cast<CONTEXT*>(record);
  context.ContextFlags = CONTEXT_FULL;
  SetLastError(kMarker);
  EXPECT_TRUE(GetThreadContext(thread, &context));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(context.Rsp, worm.stackBase - 7 * 8);  // the deepest word laid out
  EXPECT_EQ(context.Rip, kWormStart);
  EXPECT_EQ(context.SegCs, 0x33);
  // 64-bit Windows wants the record on a 16-byte boundary.
  // The flags go in as bytes: the record is never used through a misaligned pointer.
  const DWORD flags = CONTEXT_FULL;
  std::memcpy(record + 8 + offsetof(CONTEXT, ContextFlags), &flags, sizeof flags);
  EXPECT_FALSE(GetThreadContext(thread, reinterpret_cast<CONTEXT*>(record + 8)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  // A native thread has no x86 context.
  auto wow64Context = x64::Exported<BOOL (*)(HANDLE, PWOW64_CONTEXT)>(L"kernel32.dll", "Wow64GetThreadContext");
  WOW64_CONTEXT narrow = {};
  narrow.ContextFlags = WOW64_CONTEXT_FULL;
  SetLastError(kMarker);
  EXPECT_FALSE(wow64Context(thread, &narrow));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(thread);
}

TEST_F(NativeProcess, MemoryIsReadWrittenProtectedAndQueriedAt64BitAddresses) {
  const uint64_t code = 0x7FEFF920000 + 0x1000;  // in ws2_32.dll, mapped for the test
  target.AddLibrary(L"ws2_32.dll");
  target.memory.Write(code, std::vector<uint8_t>{0x8B, 0xFF, 0x55, 0x8B, 0xEC});

  MEMORY_BASIC_INFORMATION region = {};
  EXPECT_EQ(VirtualQueryEx(process, At(code), &region, sizeof region), sizeof region);
  EXPECT_EQ(region.AllocationBase, At(0x7FEFF920000));
  EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_IMAGE));
  DWORD old = 0;
  EXPECT_TRUE(VirtualProtectEx(process, At(code), 5, PAGE_EXECUTE_READWRITE, &old));
  EXPECT_EQ(old, static_cast<DWORD>(PAGE_EXECUTE_READ));
  const BYTE patch[5] = {0xE9, 1, 2, 3, 4};
  SIZE_T written = 0;
  EXPECT_TRUE(WriteProcessMemory(process, At(code), patch, 5, &written));
  EXPECT_EQ(target.memory.Read(code, 5), std::vector<uint8_t>(patch, patch + 5));
  EXPECT_TRUE(FlushInstructionCache(process, At(code), 5));
  EXPECT_EQ(winsim::MemoryOf(machine).flushes,
            (std::vector<winsim::InstructionCacheFlush>{{target.id, code, 5}}));

  // The same address cut to 32 bits is free memory.
  SetLastError(kMarker);
  EXPECT_TRUE(x64::Read(process, uint32_t(code), 5).empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  // Beyond the 8 TB of user addresses there is nothing to ask about.
  EXPECT_EQ(VirtualQueryEx(process, At(0x7FFFFFF0000), &region, sizeof region), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
