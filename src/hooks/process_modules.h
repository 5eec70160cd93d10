// The modules of one process as the hook check looks a library up in it:
// listed once and each named once (ANSI paths, as the process reports them),
// their loaded headers read once, for one visit of the sweep.
#pragma once
#include <vector>

#include "hooks/loaded_image.h"
#include "platform/win32.h"

struct ListedModule {
  DWORD base;
  bool named;            // its path could be read
  char path[MAX_PATH];   // at most 259 characters, terminated
  int stampRead;         // 0 not yet, 1 read into `stamp`, -1 unreadable
  ImageStamp stamp;
};

class ProcessModules {
 public:
  // Lists the modules of `process` (PROCESS_QUERY_INFORMATION and
  // PROCESS_VM_READ) and reads the names of the first 1024; false, and
  // nothing listed, when EnumProcessModules fails.
  bool List(HANDLE process);
  bool Listed() const { return listed_; }
  // The first of those modules whose file name (after the last backslash) is
  // `libraryFileName`, letter case aside; nullptr when none is.
  ListedModule* Find(const char* libraryFileName);
  // The module's loaded headers (ReadLoadedImageStamp), read on first use;
  // nullptr when they cannot be read.
  const ImageStamp* Stamp(HANDLE process, ListedModule& module);

 private:
  bool listed_ = false;
  std::vector<ListedModule> modules_;
};
