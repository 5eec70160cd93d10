// What a test machine has left open beyond the entries a run may keep to its
// end (such as winsim::kProcessOwnerDescriptorBlock): each allowed entry is
// taken away once, so a second one of the same kind still shows.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "winsim/machine/machine.h"

namespace support {

inline std::vector<std::string> LeftOpenBeyond(std::vector<std::string> open, const std::vector<std::string>& allowed) {
  for (const std::string& entry : allowed) {
    auto found = std::find(open.begin(), open.end(), entry);
    if (found != open.end()) open.erase(found);
  }
  return open;
}

inline std::vector<std::string> LeftOpenBeyond(const winsim::Machine& machine, const std::vector<std::string>& allowed) {
  return LeftOpenBeyond(machine.OpenResources(), allowed);
}

}  // namespace support
