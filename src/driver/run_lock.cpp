#include "driver/run_lock.h"

#include <utility>

#include "platform/admin_only_security.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/named_function.h"
#include "platform/scope_exit.h"

namespace {

// The boundary and the alias of the private namespace, and the mutex in it.
const wchar_t kBoundaryName[] = L"KarvelonRemover";
const wchar_t kNamespaceAlias[] = L"KarvelonRemover";
const wchar_t kNamespaceMutexName[] = L"KarvelonRemover\\Run";
// In the global names, so that runs in other sessions count too.
const wchar_t kGlobalName[] = L"Global\\KarvelonRemover.Run";
// For systems that refuse the prefix.
const wchar_t kPlainName[] = L"KarvelonRemover.Run";

typedef HANDLE(WINAPI* CreateBoundaryDescriptorWFn)(LPCWSTR name, ULONG flags);
typedef BOOL(WINAPI* AddSIDToBoundaryDescriptorFn)(HANDLE* boundaryDescriptor, PSID requiredSid);
typedef void(WINAPI* DeleteBoundaryDescriptorFn)(HANDLE boundaryDescriptor);
typedef HANDLE(WINAPI* CreatePrivateNamespaceWFn)(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryDescriptor,
                                                  LPCWSTR aliasPrefix);
typedef HANDLE(WINAPI* OpenPrivateNamespaceWFn)(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);

// Windows XP has none of these; a system that has only some (Wine 8 has
// only CreateBoundaryDescriptorW, as a stub) has no private namespaces.
struct PrivateNamespaceCalls {
  CreateBoundaryDescriptorWFn createBoundary = platform::FunctionFrom<CreateBoundaryDescriptorWFn>(
      platform::FindKernel32Function("CreateBoundaryDescriptorW"));
  AddSIDToBoundaryDescriptorFn addSid = platform::FunctionFrom<AddSIDToBoundaryDescriptorFn>(
      platform::FindKernel32Function("AddSIDToBoundaryDescriptor"));
  DeleteBoundaryDescriptorFn deleteBoundary = platform::FunctionFrom<DeleteBoundaryDescriptorFn>(
      platform::FindKernel32Function("DeleteBoundaryDescriptor"));
  CreatePrivateNamespaceWFn createNamespace = platform::FunctionFrom<CreatePrivateNamespaceWFn>(
      platform::FindKernel32Function("CreatePrivateNamespaceW"));
  OpenPrivateNamespaceWFn openNamespace = platform::FunctionFrom<OpenPrivateNamespaceWFn>(
      platform::FindKernel32Function("OpenPrivateNamespaceW"));
  RunLock::ClosePrivateNamespaceFn closeNamespace = platform::FunctionFrom<RunLock::ClosePrivateNamespaceFn>(
      platform::FindKernel32Function("ClosePrivateNamespace"));

  bool Complete() const {
    return createBoundary && addSid && deleteBoundary && createNamespace && openNamespace && closeNamespace;
  }
};

// Whether `sid` is the owner this process's token gives the objects it creates.
bool IsOwnTokenOwner(PSID sid) {
  platform::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
  alignas(8) BYTE buffer[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  if (!GetTokenInformation(token.Get(), TokenOwner, buffer, sizeof buffer, &length)) return false;
  PSID owner = reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
  return owner && EqualSid(sid, owner);
}

}  // namespace

RunLock::~RunLock() {
  mutex_.Reset();
  if (namespace_) closeNamespace_(namespace_, 0);
}

bool RunLock::Take() {
  outcome_ = TakeInPrivateNamespace();
  if (outcome_ == Outcome::kNoPrivateNamespaces) outcome_ = TakeGlobalMutex();
  return outcome_ == Outcome::kTaken;
}

RunLock::Outcome RunLock::Failed(DWORD error) {
  // A call the system names but does not carry out: no private namespaces.
  if (error == ERROR_CALL_NOT_IMPLEMENTED && lockName_ == kNamespaceMutexName) return Outcome::kNoPrivateNamespaces;
  error_ = error;
  return Outcome::kFailed;
}

RunLock::Outcome RunLock::TakeInPrivateNamespace() {
  PrivateNamespaceCalls calls;
  if (!calls.Complete()) return Outcome::kNoPrivateNamespaces;
  lockName_ = kNamespaceMutexName;
  HANDLE boundary = calls.createBoundary(kBoundaryName, 0);
  if (!boundary) return Failed(GetLastError());
  platform::ScopeExit deleteBoundary([&] { calls.deleteBoundary(boundary); });
  // Only a token that holds the Administrators group can create a
  // namespace of this boundary, and only its DACL's groups can open it.
  if (!calls.addSid(&boundary, platform::AdministratorsSid())) return Failed(GetLastError());
  platform::AdminOnlySecurity security;
  if (!security.Attributes()) return Failed(GetLastError());
  // Opened when another run made it; made again when that run ended in between.
  HANDLE space = nullptr;
  for (int attempt = 0; attempt < 2 && !space; ++attempt) {
    space = calls.createNamespace(security.Attributes(), boundary, kNamespaceAlias);
    if (space || GetLastError() != ERROR_ALREADY_EXISTS) break;
    space = calls.openNamespace(boundary, kNamespaceAlias);
    if (!space && GetLastError() != ERROR_FILE_NOT_FOUND) break;
  }
  if (!space) return Failed(GetLastError());
  namespace_ = space;
  closeNamespace_ = calls.closeNamespace;

  platform::UniqueHandle mutex(CreateMutexW(security.Attributes(), FALSE, kNamespaceMutexName));
  DWORD error = GetLastError();
  if (!mutex) return Failed(error);
  // Nobody but an administrator can have made a mutex in this namespace.
  if (error == ERROR_ALREADY_EXISTS) return Outcome::kAnotherRun;
  mutex_ = std::move(mutex);
  return Outcome::kTaken;
}

RunLock::Outcome RunLock::TakeGlobalMutex() {
  platform::AdminOnlySecurity security;
  lockName_ = kGlobalName;
  if (!security.Attributes()) return Failed(GetLastError());
  platform::UniqueHandle mutex(CreateMutexW(security.Attributes(), FALSE, kGlobalName));
  DWORD error = GetLastError();
  if (!mutex && error == ERROR_PATH_NOT_FOUND) {
    lockName_ = kPlainName;
    mutex.Reset(CreateMutexW(security.Attributes(), FALSE, kPlainName));
    error = GetLastError();
  }
  // An event of the name gives ERROR_INVALID_HANDLE, a mutex that denies
  // administrators ERROR_ACCESS_DENIED: neither is a run in progress.
  if (!mutex) return Failed(error);
  if (error != ERROR_ALREADY_EXISTS) {
    mutex_ = std::move(mutex);
    return Outcome::kTaken;
  }
  // Anyone may make a global name: only an administrator's is another run.
  PSID owner = nullptr;
  platform::UniqueLocal descriptor;
  DWORD read = GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                               nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()));
  if (read != ERROR_SUCCESS) return Failed(read);
  // Where an administrator's objects are owned by the account itself (a
  // policy on Windows XP; always under Wine) its own runs have that owner.
  if (platform::IsAdministratorsOrSystem(owner) || IsOwnTokenOwner(owner)) return Outcome::kAnotherRun;
  return Outcome::kNotAdministrator;
}

void RunLock::ReportRefusal() const {
  wchar_t line[256];
  switch (outcome_) {
    case Outcome::kTaken:
    case Outcome::kNoPrivateNamespaces:
      return;
    case Outcome::kAnotherRun:
      platform::WriteConsoleText(
          L"Another run of KarvelonRemover is in progress; start it again when that run has ended.\n");
      return;
    case Outcome::kNotAdministrator:
      platform::FormatWide(line, 256,
                           L"The run lock %s is held by someone who is not an administrator; KarvelonRemover does "
                           L"not run while it is.\n",
                           lockName_);
      break;
    case Outcome::kFailed:
      platform::FormatWide(line, 256, L"The run lock %s could not be taken [%d]; KarvelonRemover does not run without it.\n",
                           lockName_, static_cast<int>(error_));
      break;
  }
  platform::WriteConsoleText(line);
}
