// Helpers the simulated functions share; not part of the control API.
#pragma once
#include <cstdint>

namespace winsim {

// Conversions between handle values of the table and the API's handle types.
inline uintptr_t HandleValue(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
template <class H = void*>
inline H ToHandle(uintptr_t value) { return reinterpret_cast<H>(value); }

// Sets the calling thread's last error and returns `result`, for one-line failures.
void SetLastErrorValue(uint32_t error);
template <class R>
R Fail(uint32_t error, R result) {
  SetLastErrorValue(error);
  return result;
}

}  // namespace winsim
