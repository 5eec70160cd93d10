// Whether one export of one library in another process still starts with the
// library file's first five bytes, and putting those bytes back.
#pragma once
#include <cstdint>

#include "hooks/library_files.h"
#include "hooks/process_modules.h"
#include "log/run_summary.h"
#include "platform/owner.h"
#include "platform/win32.h"

// Results of CheckExportHook.
enum ExportHookResult {
  kHookNone = 0,            // not loaded there, bytes equal, or restored
  kHookFound = 1,           // bytes differ (and a restore was not asked for, or failed or was refused)
  kHookNoExport = 2,        // neither the library file nor the loaded image exports the name
  kHookNoProcessMemory = 3, // the module list cannot be read
  kHookNotChecked = 5,      // no evidence that the file's bytes belong there; see UncheckedExport
  kHookLibraryGone = 6,     // a restore found the library no longer listed, or at another base
};

// Why an export was not checked, or what the check could not vouch for.
enum UncheckedReason {
  kFileDiffersFromImage,   // the loaded export directory or section table is not the file's
  kHeadersUnreadable,      // the module's headers, sections or exports cannot be read, or lack a signature
  kEntryOutsideImage,      // the five bytes are not inside the image and one of its sections
  kHeadersAltered,         // the content agrees but a header value differs (checked; see below)
  kLibraryPathNotAnsi,     // the module's path has characters the ANSI code page lacks
  kLibraryFileMissing,     // no file at the module's path (renamed or deleted since loading)
  kLibraryFileUnreadable,  // the file cannot be opened, or is not a PE image
  kEntryBytesUnreadable,   // the file does not map the five bytes as the loader does
  kRelocationsUnusable,    // the bytes had to be relocated and the file's relocations cannot be applied
  kEntryMemoryUnreadable,  // the five bytes cannot be read from the process
};

// Filled when the result is kHookNotChecked, and when `alsoNoted` is set
// beside any other result.
struct UncheckedExport {
  UncheckedReason reason;
  char libraryPath[MAX_PATH];  // the module's path as the process reports it
  wchar_t libraryWidePath[MAX_PATH];  // the same, as read in UTF-16
  // The headers of an image whose content is the file's were altered
  // (kHeadersAltered): the five bytes were compared all the same, and a
  // restore writes them only where the 27 bytes after them are the file's too.
  bool alsoNoted = false;
};

// `process` needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ, and for a
// restore PROCESS_VM_WRITE and PROCESS_VM_OPERATION; it is closed before
// the call returns, whatever the result. The file's bytes count only when
// the loaded image's export directory gives the export, and a sample of the
// library's other named exports, the file's RVAs, and its section table is
// the file's. `restore` non-zero writes the file's bytes over different
// ones, and the result is kHookNone only when the five bytes then read back
// as the file's; a library no longer listed is kHookLibraryGone. `width` is
// the process's (see ProcessModules).
int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    UncheckedExport* unchecked = nullptr, platform::ProcessWidth width = platform::kToolWidth,
                    uint64_t checkedBase = 0);

// The same check with what a caller keeps between checks: `modules`, the
// modules of the process `process` names (listed on first use, and kept for
// the checks of one visit), and `files`, what was read of library files in
// this run (made for every export it is asked for). `checkedBase`, when not
// 0, is where a check found the library: a restore that finds it elsewhere
// is kHookLibraryGone. `evidence`, when given, is filled whenever the bytes
// differ.
int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    ProcessModules& modules, LibraryFiles& files, UncheckedExport* unchecked,
                    uint64_t checkedBase = 0, RunSummary::HookEvidence* evidence = nullptr);
