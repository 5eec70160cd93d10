#include "platform/file_redirection.h"

#include "platform/named_function.h"

namespace platform {
namespace {

typedef BOOL(WINAPI* DisableRedirectionFunction)(PVOID* oldValue);
typedef BOOL(WINAPI* RevertRedirectionFunction)(PVOID oldValue);

// Redirection off on this thread while it lives, where the system has it;
// the last error is left as it finds it, both ways.
class RedirectionOff {
 public:
  RedirectionOff() {
    DWORD saved = GetLastError();
    auto disable =
        FunctionFrom<DisableRedirectionFunction>(FindKernel32Function("Wow64DisableWow64FsRedirection"));
    revert_ = FunctionFrom<RevertRedirectionFunction>(FindKernel32Function("Wow64RevertWow64FsRedirection"));
    // Never turned off without the means to turn it back on.
    off_ = disable && revert_ && disable(&oldValue_);
    SetLastError(saved);
  }
  ~RedirectionOff() {
    if (!off_) return;
    DWORD saved = GetLastError();
    revert_(oldValue_);
    SetLastError(saved);
  }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  RevertRedirectionFunction revert_ = nullptr;
  PVOID oldValue_ = nullptr;
  bool off_ = false;
};

}  // namespace

UniqueHandle OpenFileUnredirected(const wchar_t* path, DWORD access, DWORD shareMode, DWORD flagsAndAttributes) {
  RedirectionOff off;
  return UniqueHandle(CreateFileW(path, access, shareMode, nullptr, OPEN_EXISTING, flagsAndAttributes, nullptr));
}

DWORD GetFileAttributesUnredirected(const wchar_t* path) {
  RedirectionOff off;
  return GetFileAttributesW(path);
}

}  // namespace platform
