// Allocations in the tool's own process. They live in its simulated address
// space, so the address returned is NOT usable as a host pointer; the
// product passes it on as a number only.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {
// Where private allocations of the tool's own go when it names no place.
const uint32_t kAllocationsFrom = 0x00800000;
}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  winsim::AddressSpace& memory = winsim::Machine::Current().processes.Self().memory;
  if (allocationType != (MEM_COMMIT | MEM_RESERVE) && allocationType != MEM_RESERVE)
    winsim::Unmodeled("VirtualAlloc other than reserving (and committing) new memory");
  if (!size || size > 0x7FFF0000u) return winsim::Fail(ERROR_INVALID_PARAMETER, static_cast<LPVOID>(nullptr));
  if (!winsim::IsValidProtection(protect)) return winsim::Fail(ERROR_INVALID_PARAMETER, static_cast<LPVOID>(nullptr));
  uintptr_t wanted = reinterpret_cast<uintptr_t>(address);
  if (!winsim::kTool64Bit && wanted > 0xFFFFFFFFu) winsim::Unmodeled("an address beyond the 32-bit address space");
  uint64_t base = wanted & ~uint64_t(0xFFFF);  // the allocation granularity
  if (base) {
    for (uint64_t page = base; page < base + size; page += winsim::kPageSize)
      if (memory.Mapped(page))
        return winsim::Fail(ERROR_INVALID_ADDRESS, static_cast<LPVOID>(nullptr));
  } else {
    base = memory.FindFree(size, kAllocationsFrom);
  }
  if (allocationType == MEM_RESERVE)
    memory.Reserve(base, size);
  else
    memory.Map(base, size, protect);
  return reinterpret_cast<LPVOID>(uintptr_t(base));
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  winsim::AddressSpace& memory = winsim::Machine::Current().processes.Self().memory;
  if (freeType != MEM_RELEASE) winsim::Unmodeled("VirtualFree other than releasing");
  if (size) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  if ((!winsim::kTool64Bit && value > 0xFFFFFFFFu) || !memory.Release(value))
    return winsim::Fail(ERROR_INVALID_ADDRESS, FALSE);
  return TRUE;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
  return VirtualProtectEx(GetCurrentProcess(), address, size, newProtect, oldProtect);
}
