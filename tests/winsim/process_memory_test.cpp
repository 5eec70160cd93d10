// Memory of other processes: reads, writes and protections as Windows gives them.
#include <gtest/gtest.h>

#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const uint32_t kData = 0x00A00000;  // two pages laid out by the fixture
const DWORD kAllVm = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;

LPVOID At(uint32_t address) { return reinterpret_cast<LPVOID>(uintptr_t(address)); }

struct ProcessMemory : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  std::vector<HANDLE> opened;

  ProcessMemory() {
    target.needsDebugPrivilege = false;
    target.memory.Map(kData, 0x2000, PAGE_READWRITE, {1, 2, 3, 4, 5, 6, 7, 8});
  }
  ~ProcessMemory() override {
    for (HANDLE handle : opened) CloseHandle(handle);
    EXPECT_TRUE(machine.OpenResources().empty());
  }
  HANDLE Open(DWORD access) {
    HANDLE handle = OpenProcess(access, FALSE, target.id);
    EXPECT_NE(handle, nullptr);
    opened.push_back(handle);
    return handle;
  }
};

TEST_F(ProcessMemory, ReadCopiesCommittedReadableBytes) {
  HANDLE process = Open(PROCESS_VM_READ);
  BYTE bytes[6] = {};
  SIZE_T read = 77;
  SetLastError(kMarker);
  EXPECT_TRUE(ReadProcessMemory(process, At(kData + 2), bytes, sizeof(bytes), &read));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 6), (std::vector<BYTE>{3, 4, 5, 6, 7, 8}));
  // Reading across a protection change inside the mapping is still one read.
  target.memory.SetProtection(kData + 0x1000, 0x1000, PAGE_EXECUTE_READ);
  std::vector<BYTE> across(0x20);
  EXPECT_TRUE(ReadProcessMemory(process, At(kData + 0x1000 - 0x10), across.data(), across.size(), &read));
  EXPECT_EQ(read, 0x20u);
}

TEST_F(ProcessMemory, AReadThatReachesUnreadableMemoryCopiesWhatItCanAndFailsWithPartialCopy) {
  HANDLE process = Open(PROCESS_VM_READ);
  target.memory.Map(0x00B00000, 0x1000, PAGE_NOACCESS);
  target.memory.Reserve(0x00C00000, 0x1000);
  struct Case {
    uint32_t address;
    SIZE_T size;
    SIZE_T expectRead;
  } cases[] = {
      {kData + 0x2000 - 4, 16, 4},  // runs off the end into unmapped memory
      {0x00B00000, 8, 0},           // no access
      {0x00C00000, 8, 0},           // reserved, not committed
      {0x00100000, 8, 0},           // never mapped
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes(c.size, 0xEE);
    SIZE_T read = 77;
    SetLastError(kMarker);
    EXPECT_FALSE(ReadProcessMemory(process, At(c.address), bytes.data(), c.size, &read)) << std::hex << c.address;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY)) << std::hex << c.address;
    EXPECT_EQ(read, c.expectRead) << std::hex << c.address;
  }
}

TEST_F(ProcessMemory, EachCallNeedsItsAccessRight) {
  HANDLE query = Open(PROCESS_QUERY_INFORMATION);
  BYTE bytes[4] = {};
  DWORD old = 0;
  SetLastError(kMarker);
  EXPECT_FALSE(ReadProcessMemory(query, At(kData), bytes, 4, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(kMarker);
  EXPECT_FALSE(VirtualProtectEx(query, At(kData), 4, PAGE_READONLY, &old));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  for (DWORD access : {DWORD(PROCESS_VM_WRITE), DWORD(PROCESS_VM_OPERATION)}) {
    SetLastError(kMarker);
    EXPECT_FALSE(WriteProcessMemory(Open(access), At(kData), bytes, 4, nullptr)) << access;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << access;
  }
  EXPECT_EQ(target.memory.Read(kData, 1)[0], 1);
  SetLastError(kMarker);
  EXPECT_FALSE(ReadProcessMemory(reinterpret_cast<HANDLE>(uintptr_t(0x7777)), At(kData), bytes, 4, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessMemory, WriteFollowsTheProtectionOfTheFirstPageAndPutsItBack) {
  HANDLE process = Open(kAllVm);
  struct Case {
    DWORD protection;
    bool written;
  } cases[] = {
      {PAGE_READWRITE, true}, {PAGE_EXECUTE_READWRITE, true}, {PAGE_WRITECOPY, true}, {PAGE_EXECUTE_READ, true},
      {PAGE_EXECUTE, true},   {PAGE_READONLY, false},         {PAGE_NOACCESS, false},
  };
  const BYTE patch[3] = {0xE9, 0x10, 0x20};
  for (const Case& c : cases) {
    target.memory.Write(kData, std::vector<BYTE>{1, 2, 3});
    target.memory.SetProtection(kData, 0x1000, c.protection);
    SIZE_T written = 77;
    SetLastError(kMarker);
    EXPECT_EQ(WriteProcessMemory(process, At(kData), patch, 3, &written), c.written ? TRUE : FALSE) << c.protection;
    EXPECT_EQ(GetLastError(), c.written ? kMarker : static_cast<DWORD>(ERROR_NOACCESS)) << c.protection;
    EXPECT_EQ(written, c.written ? 3u : 77u) << c.protection;
    std::vector<uint8_t> expected = c.written ? std::vector<uint8_t>(patch, patch + 3) : std::vector<uint8_t>{1, 2, 3};
    EXPECT_EQ(target.memory.Read(kData, 3), expected) << c.protection;
    EXPECT_EQ(target.memory.Protection(kData), c.protection);
  }
  SetLastError(kMarker);
  EXPECT_FALSE(WriteProcessMemory(process, At(0x00100000), patch, 3, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST_F(ProcessMemory, ProtectChangesWholePagesAndGivesTheOldProtection) {
  HANDLE process = Open(kAllVm);
  DWORD old = 0;
  SetLastError(kMarker);
  EXPECT_TRUE(VirtualProtectEx(process, At(kData + 0x1004), 5, PAGE_EXECUTE_READWRITE, &old));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(old, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(target.memory.Protection(kData), static_cast<uint32_t>(PAGE_READWRITE));
  EXPECT_EQ(target.memory.Protection(kData + 0x1000), static_cast<uint32_t>(PAGE_EXECUTE_READWRITE));
  EXPECT_TRUE(VirtualProtectEx(process, At(kData + 0x1FFF), 1, PAGE_READONLY, &old));
  EXPECT_EQ(old, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));

  // Five bytes that run past the mapping, into memory nobody mapped.
  old = 123;
  SetLastError(kMarker);
  EXPECT_FALSE(VirtualProtectEx(process, At(kData + 0x1FFE), 5, PAGE_EXECUTE_READWRITE, &old));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(old, 123u);
  EXPECT_EQ(target.memory.Protection(kData + 0x1000), static_cast<uint32_t>(PAGE_READONLY));
  SetLastError(kMarker);
  EXPECT_FALSE(VirtualProtectEx(process, At(kData), 4, 0x3, &old));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessMemory, QueryDescribesTheRunOfPagesAroundAnAddress) {
  HANDLE process = Open(PROCESS_QUERY_INFORMATION);
  target.memory.SetProtection(kData + 0x1000, 0x1000, PAGE_READONLY);
  MEMORY_BASIC_INFORMATION info = {};
  SetLastError(kMarker);
  EXPECT_EQ(VirtualQueryEx(process, At(kData + 0x10), &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(info.BaseAddress, At(kData));
  EXPECT_EQ(info.AllocationBase, At(kData));
  EXPECT_EQ(info.RegionSize, 0x1000u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(info.AllocationProtect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_PRIVATE));

  EXPECT_EQ(VirtualQueryEx(process, At(kData + 0x2000), &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.BaseAddress, At(kData + 0x2000));
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
  SetLastError(kMarker);
  EXPECT_EQ(VirtualQueryEx(process, At(kData), &info, sizeof(info) - 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
}

TEST_F(ProcessMemory, AModuleIsOneImageAtItsBaseWhateverItsLoaderListEntrySays) {
  HANDLE process = Open(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
  winsim::Module& image = target.modules.front();
  const uintptr_t base = static_cast<uintptr_t>(image.base), size = image.size;
  auto at = [](uintptr_t address) { return reinterpret_cast<LPVOID>(address); };
  image.size = 0x00E91000;  // the entry claims more; the mapping stays
  MODULEINFO listed = {};
  ASSERT_TRUE(GetModuleInformation(process, reinterpret_cast<HMODULE>(base), &listed, sizeof listed));
  EXPECT_EQ(listed.SizeOfImage, 0x00E91000u);
  MEMORY_BASIC_INFORMATION info = {};
  ASSERT_EQ(VirtualQueryEx(process, at(base + size - 1), &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));
  EXPECT_EQ(info.AllocationBase, at(base));
  ASSERT_EQ(VirtualQueryEx(process, at(base + size), &info, sizeof(info)), sizeof(info));
  EXPECT_NE(info.AllocationBase, at(base));

  // A test can make the query fail over a range of addresses.
  target.virtualQueryFailure = {kData, kData + 0x1000, ERROR_ACCESS_DENIED};
  SetLastError(kMarker);
  EXPECT_EQ(VirtualQueryEx(process, At(kData + 0x10), &info, sizeof(info)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(VirtualQueryEx(process, At(kData + 0x1000), &info, sizeof(info)), sizeof(info));
}

TEST(OwnMemory, AllocateProtectAndFreeInTheToolsOwnAddressSpace) {
  winsim::Machine machine;
  SetLastError(kMarker);
  LPVOID block = VirtualAlloc(nullptr, 0x1800, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(address % 0x10000, 0u);
  const BYTE code[2] = {0xC3, 0x90};
  EXPECT_TRUE(WriteProcessMemory(GetCurrentProcess(), block, code, 2, nullptr));
  EXPECT_EQ(machine.processes.Self().memory.Read(address, 2), (std::vector<uint8_t>{0xC3, 0x90}));
  DWORD old = 0;
  EXPECT_TRUE(VirtualProtect(block, 2, PAGE_EXECUTE_READ, &old));
  EXPECT_EQ(old, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(machine.processes.Self().memory.Protection(address), static_cast<uint32_t>(PAGE_EXECUTE_READ));

  SetLastError(kMarker);
  EXPECT_FALSE(VirtualFree(block, 0x1000, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  EXPECT_FALSE(machine.processes.Self().memory.Mapped(address));
  SetLastError(kMarker);
  EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

}  // namespace
