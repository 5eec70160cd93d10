// Objects behind simulated handles, and the table that hands out handle values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winsim {

// Anything a HANDLE, HKEY or SC_HANDLE of the simulation can name.
struct KernelObject {
  virtual ~KernelObject() = default;
  // Short kind name for leak reports ("file", "thread", "key", ...).
  virtual const char* Kind() const = 0;
  // Waitable objects override these; others are never signalled.
  virtual bool Waitable() const { return false; }
  // Waits up to `milliseconds` (0xFFFFFFFF: forever); true when signalled.
  virtual bool Wait(uint32_t /*milliseconds*/) { return false; }
};

class HandleTable {
 public:
  // Returns the new handle value (a multiple of 4, never 0 or -1).
  uintptr_t Insert(std::shared_ptr<KernelObject> object);
  std::shared_ptr<KernelObject> Find(uintptr_t value) const;
  template <class T>
  std::shared_ptr<T> Get(uintptr_t value) const {
    return std::dynamic_pointer_cast<T>(Find(value));
  }
  // False when the value names no open handle.
  bool Close(uintptr_t value);
  // Every handle at once, as the system closes a dead process's.
  void CloseAll();
  size_t OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.size();
  }
  // One entry per open handle, such as "file C:\\work\\x.txt".
  std::vector<std::string> Describe() const;
  // Every open handle of type T, for control-API queries.
  template <class T>
  std::vector<std::shared_ptr<T>> All() const {
    std::vector<std::shared_ptr<T>> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : objects_)
      if (auto typed = std::dynamic_pointer_cast<T>(entry.second)) out.push_back(typed);
    return out;
  }

 private:
  // Simulated threads open and close handles while the main thread does.
  mutable std::mutex mutex_;
  std::map<uintptr_t, std::shared_ptr<KernelObject>> objects_;
  uintptr_t next_ = 0x40;
};

}  // namespace winsim
