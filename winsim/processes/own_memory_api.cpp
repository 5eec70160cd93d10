// Allocations in the tool's own process. They live in its 32-bit address
// space, so the address returned is a 32-bit value in a pointer and NOT
// usable as a host pointer; the product passes it on as a DWORD only.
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
  if (wanted > 0xFFFFFFFFu) winsim::Unmodeled("an address beyond the 32-bit address space");
  uint32_t base = static_cast<uint32_t>(wanted) & ~0xFFFFu;  // the allocation granularity
  if (base) {
    for (uint64_t page = base; page < uint64_t(base) + size; page += winsim::kPageSize)
      if (memory.Mapped(static_cast<uint32_t>(page)))
        return winsim::Fail(ERROR_INVALID_ADDRESS, static_cast<LPVOID>(nullptr));
  } else {
    base = memory.FindFree(static_cast<uint32_t>(size), kAllocationsFrom);
  }
  if (allocationType == MEM_RESERVE)
    memory.Reserve(base, static_cast<uint32_t>(size));
  else
    memory.Map(base, static_cast<uint32_t>(size), protect);
  return reinterpret_cast<LPVOID>(uintptr_t(base));
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  winsim::AddressSpace& memory = winsim::Machine::Current().processes.Self().memory;
  if (freeType != MEM_RELEASE) winsim::Unmodeled("VirtualFree other than releasing");
  if (size) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  if (value > 0xFFFFFFFFu || !memory.Release(static_cast<uint32_t>(value)))
    return winsim::Fail(ERROR_INVALID_ADDRESS, FALSE);
  return TRUE;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
  return VirtualProtectEx(GetCurrentProcess(), address, size, newProtect, oldProtect);
}
