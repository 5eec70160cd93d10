// What tests arrange and observe about process memory beyond its regions:
// processes whose memory does not keep what is written to it, and the
// instruction-cache flushes the tool asked for.
//
//   winsim::MemoryOf(machine).dropWritesTo.insert(process.id);
//   winsim::MemoryOf(machine).refuseWritesTo.insert(other.id);
//   ... run ...
//   EXPECT_EQ(winsim::MemoryOf(machine).flushes.size(), 1u);
#pragma once
#include <cstdint>
#include <set>
#include <vector>

namespace winsim {

class Machine;

struct InstructionCacheFlush {
  uint32_t processId = 0;
  uint64_t address = 0;
  uint32_t size = 0;
  bool operator==(const InstructionCacheFlush& other) const {
    return processId == other.processId && address == other.address && size == other.size;
  }
};

struct MemoryControl {
  // WriteProcessMemory into these processes (by id) does everything a write
  // does and reports success, but the bytes stay as they were: what a
  // process shows whose own thread puts its patch back at once.
  std::set<uint32_t> dropWritesTo;
  // WriteProcessMemory into these processes fails with ERROR_ACCESS_DENIED
  // and writes nothing: a process whose memory something guards.
  std::set<uint32_t> refuseWritesTo;
  // Every FlushInstructionCache call that succeeded, in order.
  std::vector<InstructionCacheFlush> flushes;
};

MemoryControl& MemoryOf(Machine& machine);

}  // namespace winsim
