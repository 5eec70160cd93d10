// For the simulated catalog functions: the crypto provider acquired for the
// length of one call (trust_store.h says what that does to the machine).
#pragma once
#include "winsim/api/base.h"

namespace winsim {

class ProviderForCall {
 public:
  ProviderForCall();
  ~ProviderForCall();
  ProviderForCall(const ProviderForCall&) = delete;
  ProviderForCall& operator=(const ProviderForCall&) = delete;
  // False on a machine without the provider library.
  bool Acquired() const { return library_ != nullptr; }

 private:
  HMODULE library_ = nullptr;
};

}  // namespace winsim
