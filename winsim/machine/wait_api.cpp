#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = winsim::Machine::Current().handles.Find(winsim::HandleValue(handle));
  if (!object) return winsim::Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  if (!object->Waitable()) winsim::Unmodeled(std::string("waiting on a ") + object->Kind());
  // The object is held by the shared pointer, so a wait may outlive a close.
  return object->Wait(milliseconds) ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT);
}
