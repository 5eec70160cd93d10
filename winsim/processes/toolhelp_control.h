// What a test changes about tool help snapshots (toolhelp_api.cpp).
#pragma once
#include <cstdint>
#include <vector>

namespace winsim {

class Machine;

struct ToolhelpSettings {
  // When not 0, a snapshot that includes processes fails with this error.
  uint32_t processSnapshotError = 0;
  // Ids left out of process snapshots, as of a process started after one was taken.
  std::vector<uint32_t> processesLeftOut;
};

ToolhelpSettings& ToolhelpOf(Machine& machine);

}  // namespace winsim
