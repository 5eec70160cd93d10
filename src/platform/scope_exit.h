// Runs an action when a scope ends, on every path out of it: for undoing a
// step that has no handle of its own to own (such as a taken-over owner).
#pragma once
#include <utility>

namespace platform {

template <class Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace platform
