// Critical sections over std::recursive_mutex, built inside the caller's
// CRITICAL_SECTION so that one never initialised or deleted leaks nothing.
#include <mutex>
#include <new>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque), "CRITICAL_SECTION too small");
static_assert(alignof(std::recursive_mutex) <= 16, "CRITICAL_SECTION under-aligned");

std::recursive_mutex& MutexOf(LPCRITICAL_SECTION section) {
  if (!section) winsim::Unmodeled("a critical section function without a section");
  return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) winsim::Unmodeled("InitializeCriticalSection without a section");
  new (section->opaque) std::recursive_mutex();
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { MutexOf(section).lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { MutexOf(section).unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  using Mutex = std::recursive_mutex;
  MutexOf(section).~Mutex();
}
