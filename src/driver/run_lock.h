// One run at a time on a machine, across sessions, and a lock that only an
// administrator can take or hold.
#pragma once
#include "platform/owner.h"
#include "platform/win32.h"

// The lock a run holds to its end. Where Windows has private namespaces
// (Vista and later) it is a mutex in one whose boundary is the Administrators
// group; elsewhere a global mutex whose DACL admits Administrators and SYSTEM
// alone. Any failure to take it refuses the run: a run without the lock could
// save another run's widened DACL as a key's original.
class RunLock {
 public:
  typedef BOOLEAN(WINAPI* ClosePrivateNamespaceFn)(HANDLE privateNamespace, ULONG flags);

  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // True when this run now holds the lock and may go on.
  bool Take();
  // The console line that says why Take refused (a refused run opens no log).
  void ReportRefusal() const;

 private:
  enum class Outcome { kTaken, kAnotherRun, kNotAdministrator, kFailed, kNoPrivateNamespaces };

  Outcome TakeInPrivateNamespace();
  Outcome TakeGlobalMutex();
  Outcome Failed(DWORD error);

  platform::UniqueHandle mutex_;
  HANDLE namespace_ = nullptr;
  ClosePrivateNamespaceFn closeNamespace_ = nullptr;
  Outcome outcome_ = Outcome::kFailed;
  const wchar_t* lockName_ = L"";
  DWORD error_ = 0;
};
