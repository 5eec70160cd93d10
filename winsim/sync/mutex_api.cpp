// CreateMutexW over the machine's object namespace: global names, and names
// under the alias of a private namespace this process has open.
#include "winsim/core/internal.h"
#include "winsim/core/text.h"
#include "winsim/machine/machine.h"
#include "winsim/sync/object_security.h"
#include "winsim/win32.h"

namespace {

// The open namespace that `alias` names in this process; nullptr when none.
std::shared_ptr<winsim::NamespaceHandle> NamespaceOfAlias(const std::wstring& alias) {
  for (const auto& open : winsim::Machine::Current().handles.All<winsim::NamespaceHandle>())
    if (open->alias == alias) return open;
  return nullptr;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  if (initialOwner) winsim::Unmodeled("CreateMutexW that takes ownership at once");
  if (!name) winsim::Unmodeled("an unnamed mutex");
  winsim::Machine& machine = winsim::Machine::Current();
  winsim::SecurityParts security = winsim::NewObjectSecurity(attributes, machine.token, "CreateMutexW");
  std::wstring wanted = name;
  bool existed = false;
  uint32_t error = 0;
  std::shared_ptr<winsim::NamedObject> object;
  size_t slash = wanted.find(L'\\');
  if (slash != std::wstring::npos && wanted.compare(0, slash, L"Global") != 0) {
    std::wstring rest = wanted.substr(slash + 1);
    if (rest.empty() || rest.find(L'\\') != std::wstring::npos)
      winsim::Unmodeled("a mutex name of this form: " + winsim::NarrowForReport(wanted));
    std::wstring prefix = wanted.substr(0, slash);
    if (prefix == L"Local" || prefix == L"Session") winsim::Unmodeled("a mutex name with the prefix " + winsim::NarrowForReport(prefix));
    auto open = NamespaceOfAlias(prefix);
    // An alias the process has not opened is a directory that does not exist.
    if (!open) return winsim::Fail(ERROR_PATH_NOT_FOUND, static_cast<HANDLE>(nullptr));
    object = open->space->objects.CreateMutex(rest, wanted, security, machine.token, existed, error);
  } else {
    object = machine.objects->CreateMutex(wanted, security, machine.token, existed, error);
  }
  if (!object) return winsim::Fail(error, static_cast<HANDLE>(nullptr));
  HANDLE handle = winsim::ToHandle<HANDLE>(machine.handles.Insert(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}
