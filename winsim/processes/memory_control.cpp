#include "winsim/processes/memory_control.h"

#include "winsim/machine/machine.h"

namespace winsim {
namespace {
const char kMemoryControlKey = 0;
}

MemoryControl& MemoryOf(Machine& machine) { return machine.ProcessSlot<MemoryControl>(&kMemoryControlKey); }

}  // namespace winsim
