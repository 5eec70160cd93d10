#include "winsim/core/handle_table.h"

namespace winsim {

uintptr_t HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(mutex_);
  uintptr_t value = next_;
  next_ += 4;
  objects_[value] = std::move(object);
  return value;
}

std::shared_ptr<KernelObject> HandleTable::Find(uintptr_t value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(value);
  return it == objects_.end() ? nullptr : it->second;
}

bool HandleTable::Close(uintptr_t value) {
  std::shared_ptr<KernelObject> closing;  // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(value);
  if (it == objects_.end()) return false;
  closing = std::move(it->second);
  objects_.erase(it);
  return true;
}

void HandleTable::CloseAll() {
  std::map<uintptr_t, std::shared_ptr<KernelObject>> closing;  // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  closing.swap(objects_);
}

std::vector<std::string> HandleTable::Describe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : objects_) out.push_back(entry.second->Kind());
  return out;
}

}  // namespace winsim
