// Last error, handles, local memory and the identity of the current process.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {
thread_local DWORD t_lastError = 0;
}
void SetLastErrorValue(uint32_t error) { t_lastError = error; }
}  // namespace winsim

using winsim::Machine;

DWORD GetLastError() { return winsim::t_lastError; }
void SetLastError(DWORD error) { winsim::t_lastError = error; }

BOOL CloseHandle(HANDLE handle) {
  // Pseudo-handles of the current process and thread close as a no-op.
  if (handle == GetCurrentProcess() || handle == GetCurrentThread()) return TRUE;
  if (!Machine::Current().handles.Close(winsim::HandleValue(handle)))
    return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~static_cast<UINT>(LPTR)) winsim::Unmodeled("LocalAlloc with movable memory");
  void* block = Machine::Current().AllocateLocal(bytes, (flags & LMEM_ZEROINIT) != 0);
  if (!block) return winsim::Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HLOCAL>(nullptr));
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  if (!block) return nullptr;
  if (!Machine::Current().FreeLocal(block)) winsim::Unmodeled("LocalFree of a block LocalAlloc did not give");
  return nullptr;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
