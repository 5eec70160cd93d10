#include "driver/run_lock.h"

#include <utility>

namespace {

// In the global namespace, so that runs in other sessions count too.
const wchar_t kGlobalName[] = L"Global\\KarvelonRemover.Run";
// For systems that refuse the prefix.
const wchar_t kPlainName[] = L"KarvelonRemover.Run";

}  // namespace

bool TakeRunLock(platform::UniqueHandle& held) {
  platform::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kGlobalName));
  DWORD error = GetLastError();
  // Denied means it exists and was made by a run of another account.
  if (!mutex && error != ERROR_ACCESS_DENIED) {
    mutex.Reset(CreateMutexW(nullptr, FALSE, kPlainName));
    error = GetLastError();
  }
  if (!mutex) return error != ERROR_ACCESS_DENIED;  // no lock to be had: the run goes on unguarded
  if (error == ERROR_ALREADY_EXISTS) return false;
  held = std::move(mutex);
  return true;
}
