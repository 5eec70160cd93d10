// Owners for handles, keys and platform blocks: one template, one line per kind.
#pragma once
#include "platform/win32.h"

namespace platform {

template <class T, class CloseTraits>
class Owner {
 public:
  Owner() = default;
  explicit Owner(T value) : value_(value) {}
  ~Owner() { Reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& other) noexcept : value_(other.Release()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  T Get() const { return value_; }
  bool IsValid() const { return CloseTraits::IsValid(value_); }
  explicit operator bool() const { return IsValid(); }
  // Hands the value to a caller that takes over closing it.
  [[nodiscard]] T Release() {
    T value = value_;
    value_ = CloseTraits::Empty();
    return value;
  }
  // Closes what is held (keeping the caller's last error) and takes `value`.
  void Reset(T value = CloseTraits::Empty()) {
    if (CloseTraits::IsValid(value_)) {
      DWORD saved = GetLastError();
      CloseTraits::Close(value_);
      SetLastError(saved);
    }
    value_ = value;
  }
  // For APIs that fill an out-parameter; whatever was held is closed first.
  T* Receive() {
    Reset();
    return &value_;
  }

 private:
  T value_ = CloseTraits::Empty();
};

// The common kind: null is "nothing held", and closing is one call with the
// value first and any fixed further arguments (such as a flags word of 0).
template <class T, auto CloseFunction, auto... FixedArguments>
struct NullMeansEmpty {
  static T Empty() { return nullptr; }
  static bool IsValid(T value) { return value != nullptr; }
  static void Close(T value) { CloseFunction(value, FixedArguments...); }
};

template <class T, auto CloseFunction, auto... FixedArguments>
using NullOwner = Owner<T, NullMeansEmpty<T, CloseFunction, FixedArguments...>>;

// Kernel handles: both NULL and INVALID_HANDLE_VALUE mean "no handle".
struct KernelHandleTraits {
  static HANDLE Empty() { return nullptr; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

using UniqueHandle = Owner<HANDLE, KernelHandleTraits>;
using UniqueLocal = NullOwner<HLOCAL, &LocalFree>;
using UniqueKey = NullOwner<HKEY, &RegCloseKey>;
using UniqueService = NullOwner<SC_HANDLE, &CloseServiceHandle>;
using UniqueEventSource = NullOwner<HANDLE, &DeregisterEventSource>;

}  // namespace platform
