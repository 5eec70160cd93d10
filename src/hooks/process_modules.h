// The modules of one process as the hook check looks a library up in it:
// listed once in the process's own width and each named once (read as
// UTF-16, shown in ANSI), their loaded headers read once, for one visit of
// the sweep.
#pragma once
#include <cstdint>
#include <vector>

#include "hooks/loaded_image.h"
#include "platform/process_width.h"
#include "platform/win32.h"

struct ListedModule {
  uint64_t base;
  bool named;               // its path could be read
  // The path, read as UTF-16, in the ANSI code page: every character has
  // its own byte there. Where one has not, `path` holds "?" for it, and
  // names no file.
  bool pathInAnsi;
  char path[MAX_PATH];      // at most 259 characters, terminated, as the process reports it
  wchar_t widePath[MAX_PATH];  // the same as read, in UTF-16, for the logs
  char filePath[MAX_PATH];  // the file it was loaded from (see Wow64SystemFolders)
  int imageRead;            // 0 not yet, 1 read into `image`, -1 unreadable
  LoadedImage image;
};

// Sets `named`, `pathInAnsi`, `path`, `widePath` and `filePath` of `module` from the
// path's `units` UTF-16 units (cut to 259).
void NameModule(const wchar_t* wide, size_t units, ListedModule& module);

class ProcessModules {
 public:
  // `width`: the process's, as platform::WidthOfProcess tells it, one the
  // build reads (platform::BuildReads).
  explicit ProcessModules(platform::ProcessWidth width = platform::kToolWidth) : width_(width) {}

  // Lists the modules of `process` (PROCESS_QUERY_INFORMATION and
  // PROCESS_VM_READ) with platform::EnumModulesOfWidth and reads the names
  // of the first 1024; where the system lacks the call for a WOW64
  // process's 32-bit modules, takes them from its 32-bit loader list
  // (ListWow64LoaderModules). False, and nothing listed, when the listing fails.
  bool List(HANDLE process);
  bool Listed() const { return listed_; }
  // True once a List has failed because this system cannot list a WOW64
  // process's 32-bit modules (Windows XP x64 lacks the call) and its 32-bit
  // loader list could not be read either.
  bool CannotListWidth() const;
  // Where the process's address space ends: 4 GB for a 32-bit process, the
  // end of the user half of x64 addresses for a 64-bit one.
  uint64_t AddressSpaceEnd() const;
  // The kind of image (kMagicPe32, kMagicPe32Plus) the process's loader maps.
  WORD ImageKind() const;
  // The first of those modules whose file name (after the last backslash) is
  // `libraryFileName`, letter case aside; nullptr when none is.
  ListedModule* Find(const char* libraryFileName);
  // The module's loaded headers, sections and exports (ReadLoadedImage),
  // read on first use; nullptr when they cannot be read.
  const LoadedImage* Image(HANDLE process, ListedModule& module);
  // The modules whose path could not be read.
  std::vector<const ListedModule*> Unnamed() const;

 private:
  // EnumModulesOfWidth, named by platform::ModuleInventory; false (listError_ set) when the listing fails.
  bool ListByHandles(HANDLE process);

  platform::ProcessWidth width_;
  bool listed_ = false;
  DWORD listError_ = NO_ERROR;
  std::vector<ListedModule> modules_;
};

// The first `most` modules of a WOW64 process (PROCESS_QUERY_INFORMATION
// and PROCESS_VM_READ) as its 32-bit loader list (the 32-bit PEB's, which
// ProcessWow64Information names) holds them: base and full path (NameModule). False, and `modules` untouched, when
// the PEB is not named or the list cannot be followed entry by entry.
bool ListWow64LoaderModules(HANDLE process, size_t most, std::vector<ListedModule>& modules);

// The system folder (GetSystemDirectoryW) and the WOW64 system folder
// (GetSystemWow64DirectoryW, looked up by name), as ANSI paths, read once.
// A 32-bit process's paths in the system folder mean the WOW64 one: Wine
// names its 32-bit libraries there, where the 64-bit files lie.
class Wow64SystemFolders {
 public:
  Wow64SystemFolders();
  // The file `path` (reported by a WOW64 process) names: a path inside the
  // system folder becomes the same path inside the WOW64 folder; any other
  // path, or every path where either folder is unknown or the result would
  // not fit, stays as it is. The stamp check then tells a wrong file.
  void FileOf(const char* path, char (&file)[MAX_PATH]) const;

 private:
  char system_[MAX_PATH];
  char wow64_[MAX_PATH];
};
