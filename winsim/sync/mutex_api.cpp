// CreateMutexW over the machine's object namespace.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  if (attributes) winsim::Unmodeled("CreateMutexW with security attributes");
  if (initialOwner) winsim::Unmodeled("CreateMutexW that takes ownership at once");
  if (!name) winsim::Unmodeled("an unnamed mutex");
  winsim::Machine& machine = winsim::Machine::Current();
  bool existed = false;
  uint32_t error = 0;
  auto object = machine.objects->CreateMutex(name, existed, error);
  if (!object) return winsim::Fail(error, static_cast<HANDLE>(nullptr));
  HANDLE handle = winsim::ToHandle<HANDLE>(machine.handles.Insert(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}
