// Storage for the few process-wide objects: created value-initialised on
// first use, alive until the process ends. Under winsim each simulated
// process (winsim::Machine) has its own.
#pragma once
#ifndef _WIN32
#include "winsim/core/machine.h"
#endif

namespace platform {

template <class T>
class ProcessWide {
 public:
#ifdef _WIN32
  T& get() { return value_; }

 private:
  T value_{};
#else
  T& get() { return winsim::Machine::Current().ProcessSlot<T>(this); }
#endif
};

}  // namespace platform
