// The name of every running process as the system's process snapshot gives
// it. Taking it needs no access to the processes, so it names even those the
// scan cannot open or read.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

class CProcessNames {
 public:
  // Takes the snapshot; false when it cannot be taken.
  bool Take();
  // Whether the process may be named `name` (letter case aside): when the
  // snapshot names it so, and also when its name is not known (no snapshot,
  // or a process that began after it).
  bool MayBeNamed(DWORD processId, const wchar_t* name) const;

 private:
  bool taken_ = false;
  std::vector<std::pair<DWORD, std::wstring>> names_;
};
