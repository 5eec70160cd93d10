// Boundary descriptors and private namespaces, found by name in kernel32.dll
// (Windows Vista and later; a test takes them away for Windows XP). The
// model is winsim/sync/named_objects.h.
#include "winsim/core/internal.h"
#include "winsim/core/text.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/libraries.h"
#include "winsim/sync/object_security.h"
#include "winsim/win32.h"

namespace {

// The lookup is by type, so a closed handle and a handle of another kind both count as not found.
// Callers dereference the result at once, which relies on Unmodeled not returning.
std::shared_ptr<winsim::BoundaryDescriptor> FindBoundary(LPVOID boundary) {
  auto found = winsim::Machine::Current().handles.Get<winsim::BoundaryDescriptor>(winsim::HandleValue(boundary));
  if (!found) winsim::Unmodeled("a boundary descriptor that CreateBoundaryDescriptorW did not give");
  return found;
}

// The common end of create and open. Each call makes a NamespaceHandle of its own, so opening one
// namespace twice gives two handles that share the space and may carry different aliases.
HANDLE OpenedUnder(std::shared_ptr<winsim::PrivateNamespace> space, LPCWSTR alias) {
  auto open = std::make_shared<winsim::NamespaceHandle>();
  open->space = std::move(space);
  open->alias = alias;
  open->description = "private namespace " + winsim::NarrowForReport(alias);
  HANDLE handle = winsim::ToHandle<HANDLE>(winsim::Machine::Current().handles.Insert(open));
  // Clears what an earlier call left, so a caller that reads the last error after a success sees
  // 0.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// A backslash parts the prefix from the object's name in "prefix\name", so the alias may not hold
// one: "app" passes, while "app\x", an empty string and null fail loudly.
void CheckAlias(LPCWSTR alias, const char* call) {
  if (!alias || !*alias || std::wstring(alias).find(L'\\') != std::wstring::npos)
    winsim::Unmodeled(std::string(call) + " with an alias of this form");
}

}  // namespace

HANDLE CreateBoundaryDescriptorW(LPCWSTR name, ULONG flags) {
  if (!name || flags) winsim::Unmodeled("CreateBoundaryDescriptorW without a name or with flags");
  auto boundary = std::make_shared<winsim::BoundaryDescriptor>();
  boundary->name = name;
  boundary->description = "boundary descriptor " + winsim::NarrowForReport(name);
  return winsim::ToHandle<HANDLE>(winsim::Machine::Current().handles.Insert(boundary));
}

// The handle comes by pointer but its value is not changed here; the descriptor behind it grows.
// SIDs stay in the order they were added, and one added twice is listed twice.
BOOL AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid) {
  if (!boundaryDescriptor || !requiredSid) winsim::Unmodeled("AddSIDToBoundaryDescriptor without a descriptor or SID");
  // A length of 0 means malformed. This has to come before SidToText, which is given no size limit
  // of its own.
  if (!winsim::security::SidLength(requiredSid, SECURITY_MAX_SID_SIZE)) winsim::Unmodeled("a malformed boundary SID");
  FindBoundary(*boundaryDescriptor)->sids.push_back(winsim::security::SidToText(requiredSid));
  return TRUE;
}

void DeleteBoundaryDescriptor(HANDLE boundaryDescriptor) {
  // Called for its check alone: a handle that is no boundary descriptor fails loudly here, before
  // Close could shut the handle of some other object.
  FindBoundary(boundaryDescriptor);
  winsim::Machine::Current().handles.Close(winsim::HandleValue(boundaryDescriptor));
}

HANDLE CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryDescriptor, LPCWSTR aliasPrefix) {
  CheckAlias(aliasPrefix, "CreatePrivateNamespaceW");
  winsim::Machine& machine = winsim::Machine::Current();
  winsim::SecurityParts security = winsim::NewObjectSecurity(attributes, machine.token, "CreatePrivateNamespaceW");
  uint32_t error = 0;
  // The alias is not passed on: the boundary, the security and the token go to the object model,
  // and the alias belongs only to the handle made below. A null result leaves its reason in error.
  auto space = machine.objects->CreatePrivateNamespace(*FindBoundary(boundaryDescriptor), security, machine.token, error);
  if (!space) return winsim::Fail(error, static_cast<HANDLE>(nullptr));
  return OpenedUnder(std::move(space), aliasPrefix);
}

HANDLE OpenPrivateNamespaceW(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix) {
  CheckAlias(aliasPrefix, "OpenPrivateNamespaceW");
  winsim::Machine& machine = winsim::Machine::Current();
  uint32_t error = 0;
  // Unlike create, this hands over no security for a new object, just the boundary and the token.
  auto space = machine.objects->OpenPrivateNamespace(*FindBoundary(boundaryDescriptor), machine.token, error);
  if (!space) return winsim::Fail(error, static_cast<HANDLE>(nullptr));
  return OpenedUnder(std::move(space), aliasPrefix);
}

BOOLEAN ClosePrivateNamespace(HANDLE handle, ULONG flags) {
  if (flags) winsim::Unmodeled("ClosePrivateNamespace that destroys the namespace");
  winsim::Machine& machine = winsim::Machine::Current();
  // A wrong handle is an ordinary failure here, unlike in DeleteBoundaryDescriptor, where it fails
  // loudly.
  if (!machine.handles.Get<winsim::NamespaceHandle>(winsim::HandleValue(handle)))
    return winsim::Fail(ERROR_INVALID_HANDLE, static_cast<BOOLEAN>(FALSE));
  // Drops this handle's entry only; other handles to the namespace hold their own shared pointer
  // to it.
  machine.handles.Close(winsim::HandleValue(handle));
  return TRUE;
}

namespace {

const winsim::ExportRegistration kExports[] = {
    {L"kernel32.dll", "CreateBoundaryDescriptorW", winsim::AsFarProc(&CreateBoundaryDescriptorW)},
    {L"kernel32.dll", "AddSIDToBoundaryDescriptor", winsim::AsFarProc(&AddSIDToBoundaryDescriptor)},
    {L"kernel32.dll", "DeleteBoundaryDescriptor", winsim::AsFarProc(&DeleteBoundaryDescriptor)},
    {L"kernel32.dll", "CreatePrivateNamespaceW", winsim::AsFarProc(&CreatePrivateNamespaceW)},
    {L"kernel32.dll", "OpenPrivateNamespaceW", winsim::AsFarProc(&OpenPrivateNamespaceW)},
    {L"kernel32.dll", "ClosePrivateNamespace", winsim::AsFarProc(&ClosePrivateNamespace)},
};

}  // namespace
