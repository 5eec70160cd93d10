#include "winsim/model/kernel_object.h"

namespace winsim {

uintptr_t HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  uintptr_t value = next_;
  next_ += 4;
  objects_[value] = std::move(object);
  return value;
}

std::shared_ptr<KernelObject> HandleTable::Find(uintptr_t value) const {
  auto it = objects_.find(value);
  return it == objects_.end() ? nullptr : it->second;
}

bool HandleTable::Close(uintptr_t value) {
  return objects_.erase(value) != 0;
}

std::vector<std::string> HandleTable::Describe() const {
  std::vector<std::string> out;
  for (const auto& entry : objects_) out.push_back(entry.second->Kind());
  return out;
}

}  // namespace winsim
