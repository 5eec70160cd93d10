// The simulated Windows machine and its control API for tests.
//
// A test constructs one Machine; while it lives it is the machine that every
// simulated Win32 call acts on, and it stands for the tool's own process:
// process-wide objects of the product live in it and die with it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsim/console/console.h"
#include "winsim/core/unmodeled.h"
#include "winsim/machine/process_slot.h"
#include "winsim/environment/environment.h"
#include "winsim/files/file_system.h"
#include "winsim/core/handle_table.h"
#include "winsim/processes/processes.h"
#include "winsim/registry/registry.h"
#include "winsim/services/service_manager.h"
#include "winsim/sync/named_objects.h"
#include "winsim/token/token.h"
#include "winsim/trust/trust_store.h"

namespace winsim {

class Machine;
// Waits for every simulated thread the machine started (winsim/processes/thread_api.cpp).
void JoinSimulatedThreads(Machine& machine);

class Machine {
 public:
  Machine();
  // Another process of the same computer (in another session, say), made
  // while `first` is current: it is the current machine until it goes, and
  // it shares first's named objects. Made and gone on one thread.
  struct SameComputer {
    const Machine& first;
  };
  explicit Machine(SameComputer sameComputer);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that simulated calls act on; Unmodeled when there is none.
  static Machine& Current();

  FileSystem files;
  Console console;
  Environment environment;
  Token token;
  Processes processes;
  Registry registry;
  TrustStore trust;
  ServiceManager services;
  HandleTable handles;
  // Named mutexes; shared with the machines of the same computer.
  std::shared_ptr<ObjectNamespace> objects = std::make_shared<ObjectNamespace>();

  // Blocks from LocalAlloc (and from functions that return LocalFree-able
  // blocks, which say what the block holds in `origin` for leak reports).
  void* AllocateLocal(size_t bytes, bool zero, const std::string& origin = std::string());
  bool FreeLocal(void* block);
  size_t LocalBlockCount() const {
    std::lock_guard<std::mutex> lock(localMutex_);
    return localBlocks_.size();
  }

  // What the product left open: one line per handle and per local block
  // ("local block of 12 bytes", or the origin a function gave it).
  std::vector<std::string> OpenResources() const;

  // Called on the calling thread as the tool is about to change the machine,
  // with what it changes: "RegSetKeySecurity <key path>",
  // "SetNamedSecurityInfoW <key path>" (paths as "HKLM\\..."),
  // "TerminateThread <thread id>", "WriteProcessMemory <process id>",
  // "CreateProcessW <command line>", "StartServiceW <service name>". A test
  // can look at the machine just before the change, or stop the run there.
  std::function<void(const std::wstring& change)> onChange;
  // Calls onChange when it is set.
  void NoteChange(const std::wstring& change) {
    if (onChange) onChange(change);
  }

  // The tool's process killed where it stands (a test stops the run's
  // thread for good first): its handles are closed as the system closes a
  // dead process's and its libraries unloaded, while its process-wide
  // objects and local blocks are set aside unrun until the machine goes.
  // Files, registry, services and token stay; the next run on this machine
  // is a new process of the tool.
  void EndToolProcessAbruptly();

  // Storage for one process-wide object (the product's, or a subsystem's
  // own state), created value-initialised on first use and destroyed with
  // the machine.
  template <class T>
  T& ProcessSlot(const void* key) {
    return ProcessSlotFor<T>(*this, key);
  }
  // The same without a type: `create` makes the object, `destroy` ends it.
  void* Slot(const void* key, void* (*create)(), void (*destroy)(void*));

 private:
  // Simulated threads may allocate while the main thread does.
  mutable std::mutex localMutex_;
  struct LocalBlock {
    size_t bytes;
    std::string origin;
  };
  std::map<void*, LocalBlock> localBlocks_;
  Machine* previous_ = nullptr;  // current again when a SameComputer machine goes
  std::mutex slotMutex_;
  std::map<const void*, std::shared_ptr<void>> slots_;
  // What killed processes left: ended with the machine, before the blocks go.
  std::vector<std::map<const void*, std::shared_ptr<void>>> abandonedSlots_;
  std::vector<void*> abandonedBlocks_;
};

}  // namespace winsim
