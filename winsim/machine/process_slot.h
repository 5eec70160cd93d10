// Storage for the product's few process-wide objects (platform/process_wide.h):
// each simulated process, a winsim::Machine, has its own, created
// value-initialised on first use and destroyed with the machine. Product code
// reaches it through winsim/win32.h, like every other simulated call.
#pragma once

namespace winsim {

class Machine;

// The object stored under `key` in `machine` (the current one when null),
// made by `create` on first use and ended by `destroy` with the machine.
void* ProcessSlotOf(Machine* machine, const void* key, void* (*create)(), void (*destroy)(void*));

template <class T>
T& ProcessSlotFor(Machine& machine, const void* key) {
  return *static_cast<T*>(ProcessSlotOf(
      &machine, key, []() -> void* { return new T{}; }, [](void* object) { delete static_cast<T*>(object); }));
}

// In the current machine.
template <class T>
T& ProcessSlotFor(const void* key) {
  return *static_cast<T*>(ProcessSlotOf(
      nullptr, key, []() -> void* { return new T{}; }, [](void* object) { delete static_cast<T*>(object); }));
}

}  // namespace winsim
