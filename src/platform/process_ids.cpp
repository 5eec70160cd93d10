#include "platform/process_ids.h"

namespace platform {

bool ListProcessIds(std::vector<DWORD>& ids) {
  // A full array may have been cut: EnumProcesses does not say how many there are.
  for (size_t room = 1024;; room *= 2) {
    ids.assign(room, 0);
    DWORD returned = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(room * sizeof(DWORD)), &returned)) {
      ids.clear();
      return false;
    }
    if (returned < room * sizeof(DWORD)) {
      ids.resize(returned / sizeof(DWORD));
      return true;
    }
  }
}

}  // namespace platform
