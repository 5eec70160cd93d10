#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace winsim {

namespace {
Machine* g_current = nullptr;
}

void Unmodeled(const std::string& what) { throw UnmodeledCall("winsim does not model: " + what); }

Machine::Machine() {
  if (g_current) Unmodeled("two machines alive at once");
  g_current = this;
}

Machine::Machine(SameComputer sameComputer) : objects(sameComputer.first.objects) {
  if (g_current != &sameComputer.first) Unmodeled("a machine of the same computer made while another is current");
  previous_ = g_current;
  g_current = this;
}

Machine::~Machine() {
  // A thread still running must not see the product's objects go away.
  JoinSimulatedThreads(*this);
  // Product objects in slots may still close handles while they go.
  slots_.clear();
  abandonedSlots_.clear();
  for (auto& block : localBlocks_) std::free(block.first);
  for (void* block : abandonedBlocks_) std::free(block);
  g_current = previous_;
}

Machine& Machine::Current() {
  if (!g_current) Unmodeled("a Win32 call with no winsim::Machine alive");
  return *g_current;
}

void Machine::EndToolProcessAbruptly() {
  handles.CloseAll();
  processes.loadCounts.clear();
  {
    std::lock_guard<std::mutex> lock(slotMutex_);
    abandonedSlots_.push_back(std::move(slots_));
    slots_.clear();
  }
  std::lock_guard<std::mutex> lock(localMutex_);
  for (auto& block : localBlocks_) abandonedBlocks_.push_back(block.first);
  localBlocks_.clear();
}

void* Machine::AllocateLocal(size_t bytes, bool zero, const std::string& origin) {
  std::lock_guard<std::mutex> lock(localMutex_);
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  if (zero) std::memset(block, 0, bytes ? bytes : 1);
  localBlocks_[block] = LocalBlock{bytes, origin};
  return block;
}

bool Machine::FreeLocal(void* block) {
  std::lock_guard<std::mutex> lock(localMutex_);
  auto it = localBlocks_.find(block);
  if (it == localBlocks_.end()) {
    // A killed process's objects may still free their blocks as they go.
    auto abandoned = std::find(abandonedBlocks_.begin(), abandonedBlocks_.end(), block);
    if (abandoned == abandonedBlocks_.end()) return false;
    std::free(block);
    abandonedBlocks_.erase(abandoned);
    return true;
  }
  std::free(block);
  localBlocks_.erase(it);
  return true;
}

std::vector<std::string> Machine::OpenResources() const {
  std::vector<std::string> out = handles.Describe();
  // A library loaded and not freed is left open like a handle.
  for (const auto& load : processes.loadCounts)
    for (uint32_t k = 0; k < load.second; ++k)
      out.push_back("library " + std::string(load.first.begin(), load.first.end()));
  std::lock_guard<std::mutex> lock(localMutex_);
  for (const auto& block : localBlocks_)
    out.push_back(block.second.origin.empty() ? "local block of " + std::to_string(block.second.bytes) + " bytes"
                                              : block.second.origin);
  return out;
}

void* Machine::Slot(const void* key, void* (*create)(), void (*destroy)(void*)) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  auto& slot = slots_[key];
  if (!slot) slot = std::shared_ptr<void>(create(), destroy);
  return slot.get();
}

void* ProcessSlotOf(Machine* machine, const void* key, void* (*create)(), void (*destroy)(void*)) {
  return (machine ? *machine : Machine::Current()).Slot(key, create, destroy);
}

}  // namespace winsim
