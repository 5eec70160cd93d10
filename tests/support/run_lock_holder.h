// The run lock as tests arrange it around a run.
#pragma once
#include "winsim/machine/machine.h"

namespace support {

// Another administrator's run holds the lock where the machine keeps it:
// the mutex Run in the private namespace of the boundary KarvelonRemover
// with the Administrators group, or (without private namespaces) the global
// mutex Global\KarvelonRemover.Run.
void HoldRunLock(winsim::Machine& machine);

// The machine's Windows has no private namespaces (Windows XP): kernel32
// lacks every call of them.
void WithoutPrivateNamespaces(winsim::Machine& machine);

// The names the lock goes by.
inline const wchar_t kRunLockBoundary[] = L"KarvelonRemover";
inline const wchar_t kRunLockMutexInNamespace[] = L"Run";
inline const wchar_t kRunLockGlobalName[] = L"Global\\KarvelonRemover.Run";
inline const wchar_t kRunLockPlainName[] = L"KarvelonRemover.Run";
// An administrator's objects: owner Administrators, DACL for Administrators and SYSTEM.
inline const wchar_t kAdministratorsOnly[] = L"O:BAD:(A;;0x1F0001;;;BA)(A;;0x1F0001;;;SY)";

}  // namespace support
