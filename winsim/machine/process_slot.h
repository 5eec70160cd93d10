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

// The object lives in a box so that one `delete` ends every kind of T, arrays
// (the product's process-wide path buffers) included.
template <class T>
struct ProcessSlotBox {
  T value{};
};

// In `machine`, or the current one when null.
template <class T>
T& ProcessSlotIn(Machine* machine, const void* key) {
  using Box = ProcessSlotBox<T>;
  void* box = ProcessSlotOf(
      machine, key, []() -> void* { return new Box{}; }, [](void* object) { delete static_cast<Box*>(object); });
  return static_cast<Box*>(box)->value;
}

template <class T>
T& ProcessSlotFor(Machine& machine, const void* key) {
  return ProcessSlotIn<T>(&machine, key);
}

// In the current machine.
template <class T>
T& ProcessSlotFor(const void* key) {
  return ProcessSlotIn<T>(nullptr, key);
}

}  // namespace winsim
