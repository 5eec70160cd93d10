// Storage for the few process-wide objects: created value-initialised on
// first use, alive until the process ends. Under winsim each simulated
// process (winsim::Machine) has its own.
#pragma once
#include "platform/win32.h"

namespace platform {

template <class T>
class ProcessWide {
 public:
#ifdef _WIN32
  T& get() { return value_; }

 private:
  T value_{};
#else
  T& get() { return winsim::ProcessSlotFor<T>(this); }
#endif
};

}  // namespace platform
