// The running processes, each with its image path, base name, command line,
// (once loaded) its modules and the scan of its threads; and the rule by
// which a scan pair selects a process.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/owner.h"
#include "platform/process_width.h"
#include "platform/remote_process.h"
#include "platform/win32.h"
#include "threads/process_view.h"

struct ModuleEntry {
  wchar_t path[260];
  uint64_t baseAddress;  // an address of the process's width
  uint32_t size;
};

class CProcessInfo {
 public:
  // Opens the process, learns its width, and reads its image path, base name
  // and command line; what cannot be read stays empty. A process this build
  // does not read (a native 64-bit one seen by the 32-bit tool under WOW64,
  // for one) is opened but not read at all: the reader would get only part of it.
  explicit CProcessInfo(DWORD processId);
  CProcessInfo(const CProcessInfo&) = delete;
  CProcessInfo& operator=(const CProcessInfo&) = delete;

  // The command line from the process environment block; 0 on any failure
  // or when it is longer than 2048 bytes.
  int ReadCommandLine();
  // Logs the process header and one line per module, and fills `modules`;
  // 0 when the modules cannot be listed, or one of them cannot be read: then
  // `modules` stays empty and the log says that no thread is judged.
  int LoadModuleList();
  // The first module whose listed range (base to base + size, the end
  // itself outside) holds the address: the loader list's word, for the dump.
  const ModuleEntry* FindModule(uint64_t address) const;
  // The module that holds the address as the system maps it: a listed
  // module whose range holds it and whose image the system shows there,
  // mapped at its base (VirtualQueryEx). nullptr when none holds it; then
  // `listedOnly` names a listed module whose range holds it all the same.
  struct ModuleLookup {
    const ModuleEntry* mapped = nullptr;
    const ModuleEntry* listedOnly = nullptr;
    bool asked = false;  // the system answered
    platform::RemoteRegion shown;
  };
  ModuleLookup FindMappedModule(uint64_t address) const;
  // Logs what the loader list claimed and what the system showed at a
  // thread's start, when the two disagree.
  void LogModuleDisagreement(DWORD threadId, uint64_t address, const ModuleLookup& lookup) const;
  // Inspects every thread of the snapshot that belongs to this process and
  // lists the worm's; 1 when one was found. A thread it cannot read (but
  // for one that ended meanwhile), start frames that do not hold for this
  // process, and a process none of whose threads carries them, make the
  // scan incomplete (scan_threads.cpp).
  int ScanThreads();

  DWORD processId;
  platform::UniqueHandle process;
  wchar_t imagePath[260];
  wchar_t commandLine[1024];  // not terminated when it fills the field
  wchar_t baseName[260];
  std::vector<ModuleEntry> modules;
  platform::ProcessWidth width = platform::ProcessWidth::kUnknown;  // learned once, when opened
  ProcessView view{platform::ProcessWidth::kUnknown};              // how its records are read
  bool commandLineRead = false;

  // Opened, but of a kind this build does not read: nothing of it was read.
  bool LeftUnread() const { return process && !view.Readable(); }
  // Opened, read, and its image path, base name and command line read:
  // enough to tell whether a pair selects it.
  bool WhollyRead() const;
};

using ProcessInfoList = std::vector<std::unique_ptr<CProcessInfo>>;

// One record per process id of EnumProcesses (id 0 left out), in its order,
// however many there are; 0 when the processes cannot be listed.
int BuildProcessList(ProcessInfoList& list);

// The pair (process name, command-line fragment) selects a process when the
// name is empty or equals its base name without regard to case, and the
// fragment is empty or occurs in its lower-cased command line.
bool PairSelects(const CProcessInfo& process, const wchar_t* name, const wchar_t* fragment);
