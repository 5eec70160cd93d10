// Whether one export of one library in another process still starts with the
// library file's first five bytes, and putting those bytes back.
#pragma once
#include "hooks/library_files.h"
#include "log/run_summary.h"
#include "hooks/process_modules.h"
#include "platform/owner.h"
#include "platform/win32.h"

// Results of CheckExportHook.
enum ExportHookResult {
  kHookNone = 0,            // not loaded there, bytes equal, or restored
  kHookFound = 1,           // bytes differ (and a restore was not asked for, or failed)
  kHookNoExport = 2,        // the library file does not export the name
  kHookNoProcessMemory = 3, // module list or entry bytes unreadable
  kHookNoLibraryFile = 4,   // file unusable, or the entry bytes not in it
  kHookNotChecked = 5,      // no evidence that the file's bytes belong there; see UncheckedExport
};

// Why the file's bytes were no evidence for the loaded module.
enum UncheckedReason {
  kFileDiffersFromImage,  // TimeDateStamp, SizeOfImage, CheckSum or the kind (PE32, PE32+) differ
  kHeadersUnreadable,     // the module's headers cannot be read, or lack a signature
  kEntryOutsideImage,     // the five bytes are not inside the image and one of its sections
};

// Filled when the result is kHookNotChecked.
struct UncheckedExport {
  UncheckedReason reason;
  char libraryPath[MAX_PATH];  // the module's path as the process reports it
};

// `process` needs PROCESS_QUERY_INFORMATION, PROCESS_VM_READ,
// PROCESS_VM_WRITE and PROCESS_VM_OPERATION; it is closed before the call
// returns, whatever the result. `restore` non-zero writes the file's bytes
// over different ones, and the result is kHookNone only when the five bytes
// then read back as the file's. `width` is the process's (see ProcessModules).
int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    UncheckedExport* unchecked = nullptr, platform::ProcessWidth width = platform::kToolWidth);

// The same check with what a caller keeps between checks: `modules`, the
// modules of the process `process` names (listed on first use, and kept for
// the checks of one visit), and `files`, what was read of library files in
// this run (made for every export it is asked for). `evidence`, when given,
// is filled whenever the bytes differ.
int CheckExportHook(const char* exportName, const char* libraryFileName, int restore, platform::UniqueHandle process,
                    ProcessModules& modules, LibraryFiles& files, UncheckedExport* unchecked,
                    RunSummary::HookEvidence* evidence = nullptr);
