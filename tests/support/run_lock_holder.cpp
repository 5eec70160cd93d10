/*
 * Puts a machine's lock objects in the state a test needs. The holder picks its place by whether
 * kernel32 still has CreatePrivateNamespaceW, so a test that wants both calls removes the
 * functions first.
 */
#include "support/run_lock_holder.h"

namespace support {

void HoldRunLock(winsim::Machine& machine) {
  if (!machine.processes.FindLibrary(L"kernel32.dll")->Function("CreatePrivateNamespaceW")) {
    machine.objects->HoldMutex(kRunLockGlobalName);
    return;
  }
  winsim::PrivateNamespace* space = machine.objects->FindPrivateNamespace(kRunLockBoundary, {L"S-1-5-32-544"});
  // A namespace already there is reused, so the mutex joins it rather than a second one.
  if (!space)
    space = &machine.objects->HoldPrivateNamespace(kRunLockBoundary, {L"S-1-5-32-544"},
                                                   L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)");
  space->objects.Hold(kRunLockMutexInNamespace, winsim::NamedKind::kMutex, kAdministratorsOnly);
}

void WithoutPrivateNamespaces(winsim::Machine& machine) {
  for (const char* name : {"CreateBoundaryDescriptorW", "AddSIDToBoundaryDescriptor", "DeleteBoundaryDescriptor",
                           "CreatePrivateNamespaceW", "OpenPrivateNamespaceW", "ClosePrivateNamespace"})
    machine.processes.RemoveLibraryFunction(L"kernel32.dll", name);
}

}  // namespace support
