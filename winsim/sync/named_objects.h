// Named kernel objects (mutexes) and the namespace that holds them. One
// namespace can be shared by machines that stand for two processes of one
// computer, in the same or other sessions: what one creates, the other finds.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "winsim/core/handle_table.h"

namespace winsim {

struct MutexObject : KernelObject {
  std::string description;  // "mutex Global\\x", for leak reports
  const char* Kind() const override { return description.c_str(); }
};

class ObjectNamespace {
 public:
  // Another process (of another account when `deniesOthers`: an open of the
  // name then fails with ERROR_ACCESS_DENIED) holds a mutex of this name
  // until ReleaseHeld.
  void HoldMutex(const std::wstring& name, bool deniesOthers = false);
  void ReleaseHeld(const std::wstring& name);
  // Whether a mutex of this name exists: held by a handle or by HoldMutex.
  bool Exists(const std::wstring& name) const;
  // A system that refuses the "Global\" prefix fails such names with this
  // error (0: the prefix is understood).
  uint32_t globalPrefixError = 0;

  // For CreateMutexW: the existing mutex of this name or a new one, and
  // whether it existed; null with `error` set when the name is refused.
  std::shared_ptr<MutexObject> CreateMutex(const std::wstring& name, bool& existed, uint32_t& error);

 private:
  struct Entry {
    std::weak_ptr<MutexObject> object;
    std::shared_ptr<MutexObject> held;  // kept alive by another process
    bool deniesOthers = false;
  };
  std::map<std::wstring, Entry> entries_;  // by name; names are case-sensitive
};

}  // namespace winsim
