// winsim's FlushInstructionCache and processes whose writes are dropped:
// what the hook restore meets after its write.
#include <gtest/gtest.h>

#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/processes/memory_control.h"
#include "winsim/win32.h"

namespace {

// Checks the simulated memory calls that a restore relies on: flushing the instruction cache, and
// a write that claims success but changes nothing. The fixture maps five code bytes into a
// process, and each test opens handles with chosen rights. Before a call the last error is set to
// kMarker, so a success must leave it alone and a failure must replace it.
const DWORD kMarker = 0xdeadbeef;
const uint32_t kCode = 0x00A00000;

// Goes through uintptr_t so that the 32-bit address is widened to the size of a pointer without
// sign extension.
LPVOID At(uint32_t address) { return reinterpret_cast<LPVOID>(uintptr_t(address)); }

// `machine` comes before `target`, whose initialiser adds the process to it.
struct MemoryControl : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  MemoryControl() {
    target.needsDebugPrivilege = false;
    target.memory.Map(kCode, 0x1000, PAGE_EXECUTE_READ, {0x8b, 0xff, 0x55, 0x8b, 0xec});
  }
  HANDLE Open(DWORD access) { return OpenProcess(access, FALSE, target.id); }
};

TEST_F(MemoryControl, FlushInstructionCacheNeedsVmWriteAndIsRecorded) {
  // Holds two memory rights but not PROCESS_VM_WRITE, so the flush is denied and must not be
  // recorded.
  HANDLE reader = Open(PROCESS_VM_READ | PROCESS_VM_OPERATION);
  SetLastError(kMarker);
  EXPECT_FALSE(FlushInstructionCache(reader, At(kCode), 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(winsim::MemoryOf(machine).flushes.empty());

  HANDLE writer = Open(PROCESS_VM_WRITE);
  SetLastError(kMarker);
  EXPECT_TRUE(FlushInstructionCache(writer, At(kCode + 1), 5));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(winsim::MemoryOf(machine).flushes, (std::vector<winsim::InstructionCacheFlush>{{target.id, kCode + 1, 5}}));
  CloseHandle(reader);
  CloseHandle(writer);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST_F(MemoryControl, AWriteIntoAProcessThatDropsWritesSucceedsAndChangesNothing) {
  winsim::MemoryOf(machine).dropWritesTo.insert(target.id);
  HANDLE process = Open(PROCESS_VM_WRITE | PROCESS_VM_OPERATION);
  const BYTE jump[5] = {0xE9, 1, 2, 3, 4};
  SIZE_T written = 0;
  SetLastError(kMarker);
  EXPECT_TRUE(WriteProcessMemory(process, At(kCode), jump, 5, &written));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(target.memory.Read(kCode, 5), (std::vector<uint8_t>{0x8b, 0xff, 0x55, 0x8b, 0xec}));
  // The page was mapped without write access, and the dropped write must leave that protection as
  // it was.
  EXPECT_EQ(target.memory.Protection(kCode), static_cast<uint32_t>(PAGE_EXECUTE_READ));
  // The write's own failures stay: no access right, no memory.
  HANDLE reader = Open(PROCESS_VM_READ | PROCESS_VM_OPERATION);
  SetLastError(kMarker);
  EXPECT_FALSE(WriteProcessMemory(reader, At(kCode), jump, 5, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(kMarker);
  // Nothing is mapped at this address, so even a process that drops writes must report the error.
  EXPECT_FALSE(WriteProcessMemory(process, At(0x00B00000), jump, 5, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  CloseHandle(process);
  CloseHandle(reader);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
