// Owners for handles, keys and platform blocks: one template, one alias per kind.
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
  T Release() {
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

struct KernelHandleTraits {
  static HANDLE Empty() { return nullptr; }
  // Both NULL and INVALID_HANDLE_VALUE mean "no handle".
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct LocalBlockTraits {
  static HLOCAL Empty() { return nullptr; }
  static bool IsValid(HLOCAL h) { return h != nullptr; }
  static void Close(HLOCAL h) { LocalFree(h); }
};

using UniqueHandle = Owner<HANDLE, KernelHandleTraits>;
using UniqueLocal = Owner<HLOCAL, LocalBlockTraits>;

}  // namespace platform

namespace platform {

struct RegistryKeyTraits {
  static HKEY Empty() { return nullptr; }
  static bool IsValid(HKEY h) { return h != nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};

struct ServiceHandleTraits {
  static SC_HANDLE Empty() { return nullptr; }
  static bool IsValid(SC_HANDLE h) { return h != nullptr; }
  static void Close(SC_HANDLE h) { CloseServiceHandle(h); }
};

using UniqueKey = Owner<HKEY, RegistryKeyTraits>;
using UniqueService = Owner<SC_HANDLE, ServiceHandleTraits>;

}  // namespace platform
