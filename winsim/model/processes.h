// Processes of the machine, the tool's own among them, and programs it starts.
#pragma once
#include <cstdint>
#include <string>

#include "winsim/model/kernel_object.h"

namespace winsim {

struct Processes {
  uint32_t selfId = 0x1F4;  // the tool's own process id
};

// What a handle from OpenProcess names.
struct ProcessHandle : KernelObject {
  uint32_t processId = 0;
  uint32_t access = 0;
  const char* Kind() const override { return "process"; }
};

}  // namespace winsim
