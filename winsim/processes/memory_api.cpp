// Reading, writing, protecting and querying the memory of a process.
//
// ReadProcessMemory copies up to the first page that cannot be read, reports
// that count and fails with ERROR_PARTIAL_COPY, also when nothing could be
// read, as Windows does (Wine fails a read of unmapped memory with 998).
//
// WriteProcessMemory does what kernel32 of Windows XP to 7 does: it first
// makes the whole range PAGE_EXECUTE_READWRITE (which needs
// PROCESS_VM_OPERATION and committed pages of one mapping, else the error of
// that change). If the first page's old protection was writable, it puts the
// old protection back on the whole range and writes. If it was PAGE_NOACCESS
// or PAGE_READONLY, it puts it back and fails with ERROR_NOACCESS without
// writing. Otherwise (executable pages) it writes through the temporary
// protection and then puts the old one back. So code pages can be patched
// without a VirtualProtectEx, read-only data cannot. Into a process whose
// writes are dropped (memory_control.h) it does all of that and reports the
// bytes written without changing them.
//
// FlushInstructionCache needs PROCESS_VM_WRITE, as NtFlushInstructionCache
// does, and succeeds for any range (x86 keeps its caches coherent); each
// call is recorded.
#include <cstring>
#include <vector>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/memory_control.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// An address the tool passes: the 32-bit tool has no wider ones.
uint64_t AddressIn(const void* address) {
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  if (!kTool64Bit && value > 0xFFFFFFFFu) Unmodeled("an address beyond the 32-bit address space");
  return value;
}

}  // namespace
}  // namespace winsim

BOOL ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead) {
  auto named = winsim::ProcessHandleWith(process, PROCESS_VM_READ);
  if (!named) return FALSE;
  if (!buffer && size) winsim::Unmodeled("ReadProcessMemory without a buffer");
  size_t copied = named->process->memory.CopyReadable(winsim::AddressIn(baseAddress), buffer, size);
  if (bytesRead) *bytesRead = copied;
  if (copied < size) return winsim::Fail(ERROR_PARTIAL_COPY, FALSE);
  return TRUE;
}

BOOL WriteProcessMemory(HANDLE process, LPVOID baseAddress, LPCVOID buffer, SIZE_T size, SIZE_T* bytesWritten) {
  auto named = winsim::ProcessHandleWith(process, PROCESS_VM_OPERATION);
  if (!named) return FALSE;
  if (!(named->access & PROCESS_VM_WRITE)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!buffer || !size) winsim::Unmodeled("WriteProcessMemory of nothing");
  if (winsim::MemoryOf(winsim::Machine::Current()).refuseWritesTo.count(named->process->id))
    return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  winsim::Machine::Current().NoteChange(L"WriteProcessMemory " + std::to_wstring(named->process->id));
  winsim::AddressSpace& memory = named->process->memory;
  uint64_t address = winsim::AddressIn(baseAddress);
  uint32_t old = 0, ignored = 0;
  if (!memory.Protect(address, size, PAGE_EXECUTE_READWRITE, &old))
    return winsim::Fail(ERROR_INVALID_ADDRESS, FALSE);
  const bool dropped = winsim::MemoryOf(winsim::Machine::Current()).dropWritesTo.count(named->process->id) != 0;
  auto copy = [&]() -> size_t {
    if (!dropped) return memory.CopyWritable(address, buffer, size);
    // The bytes there now go over themselves: the count is a write's, the bytes stay.
    std::vector<uint8_t> same(size);
    memory.CopyReadable(address, same.data(), size);
    return memory.CopyWritable(address, same.data(), size);
  };
  size_t written = 0;
  if (winsim::IsWritableProtection(old)) {
    memory.Protect(address, size, old, &ignored);
    written = copy();
    if (written < size) return winsim::Fail(ERROR_PARTIAL_COPY, FALSE);
  } else if (old & (PAGE_NOACCESS | PAGE_READONLY)) {
    memory.Protect(address, size, old, &ignored);
    return winsim::Fail(ERROR_NOACCESS, FALSE);
  } else {
    written = copy();
    memory.Protect(address, size, old, &ignored);
    if (written < size) return winsim::Fail(ERROR_NOACCESS, FALSE);
  }
  if (bytesWritten) *bytesWritten = written;
  return TRUE;
}

BOOL VirtualProtectEx(HANDLE process, LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
  auto named = winsim::ProcessHandleWith(process, PROCESS_VM_OPERATION);
  if (!named) return FALSE;
  if (!size) winsim::Unmodeled("VirtualProtectEx of no bytes");
  if (!oldProtect) return winsim::Fail(ERROR_NOACCESS, FALSE);
  if (!winsim::IsValidProtection(newProtect)) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  uint32_t old = 0;
  if (!named->process->memory.Protect(winsim::AddressIn(address), size, newProtect, &old))
    return winsim::Fail(ERROR_INVALID_ADDRESS, FALSE);
  *oldProtect = old;
  return TRUE;
}

SIZE_T VirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
  auto named = winsim::ProcessHandleWith(process, PROCESS_QUERY_INFORMATION);
  if (!named) return 0;
  if (!buffer) winsim::Unmodeled("VirtualQueryEx without a buffer");
  if (length < sizeof(MEMORY_BASIC_INFORMATION)) return winsim::Fail(ERROR_BAD_LENGTH, SIZE_T(0));
  uint64_t at = winsim::AddressIn(address);
  const auto& failure = named->process->virtualQueryFailure;
  if (failure.error && at >= failure.from && at < failure.to) return winsim::Fail(failure.error, SIZE_T(0));
  const winsim::AddressSpace& memory = named->process->memory;
  // Above the highest user address there is nothing to ask about.
  if (at >= memory.UserEnd()) return winsim::Fail(ERROR_INVALID_PARAMETER, SIZE_T(0));
  winsim::MemoryRegion region = memory.RegionAt(at);
  uint64_t first = at & ~uint64_t(winsim::kPageSize - 1);
  uint64_t end = region.base + region.size;
  // Pages after it with the same attributes belong to the same answer.
  while (region.state != MEM_FREE && end < memory.End()) {
    winsim::MemoryRegion next = memory.RegionAt(end);
    if (next.state != region.state || next.protection != region.protection ||
        next.allocationBase != region.allocationBase || next.type != region.type)
      break;
    end += next.size;
  }
  std::memset(buffer, 0, sizeof(*buffer));
  buffer->BaseAddress = reinterpret_cast<PVOID>(uintptr_t(first));
  buffer->RegionSize = static_cast<SIZE_T>(end - first);
  buffer->State = region.state;
  if (region.state == MEM_FREE) {
    buffer->Protect = PAGE_NOACCESS;
    return sizeof(*buffer);
  }
  buffer->AllocationBase = reinterpret_cast<PVOID>(uintptr_t(region.allocationBase));
  buffer->AllocationProtect = region.allocationProtect;
  buffer->Protect = region.state == MEM_COMMIT ? region.protection : 0;
  buffer->Type = region.type;
  return sizeof(*buffer);
}

BOOL FlushInstructionCache(HANDLE process, LPCVOID baseAddress, SIZE_T size) {
  auto named = winsim::ProcessHandleWith(process, PROCESS_VM_WRITE);
  if (!named) return FALSE;
  winsim::MemoryOf(winsim::Machine::Current())
      .flushes.push_back({named->process->id, winsim::AddressIn(baseAddress), static_cast<uint32_t>(size)});
  return TRUE;
}
