// The service control manager functions over winsim::ServiceManager.
#include <cstring>
#include "winsim/core/text.h"

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

using winsim::Machine;

namespace winsim {
namespace {

const wchar_t kAdministrators[] = L"S-1-5-32-544";
// What the manager and a service grant a user who is not an administrator.
const DWORD kManagerUserRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS |
                                 READ_CONTROL;
const DWORD kServiceUserRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                 SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

bool IsAdministrator() { return Machine::Current().token.HasSid(kAdministrators); }

bool SameTextNoCase(const wchar_t* a, const wchar_t* b) { return EqualNoCase(a, b); }

std::shared_ptr<ServiceManagerHandle> ManagerOf(SC_HANDLE handle) {
  return Machine::Current().handles.Get<ServiceManagerHandle>(HandleValue(handle));
}

std::shared_ptr<ServiceHandle> ServiceOf(SC_HANDLE handle) {
  return Machine::Current().handles.Get<ServiceHandle>(HandleValue(handle));
}

size_t TextBytes(const std::wstring& text) { return (text.size() + 1) * sizeof(WCHAR); }

size_t EntryBytes(const Service& service) {
  return sizeof(ENUM_SERVICE_STATUS_PROCESSW) + TextBytes(service.name) + TextBytes(service.displayName);
}

bool Selected(const Service& service, DWORD type, DWORD state) {
  if (!(service.type & type)) return false;
  bool stopped = service.state == SERVICE_STOPPED;
  return stopped ? (state & SERVICE_INACTIVE) != 0 : (state & SERVICE_ACTIVE) != 0;
}

// Copies `text` with its terminator to `at` and returns where it went.
LPWSTR PlaceText(BYTE* at, const std::wstring& text) {
  LPWSTR out = reinterpret_cast<LPWSTR>(at);
  for (size_t k = 0; k < text.size(); ++k) out[k] = text[k];
  out[text.size()] = 0;
  return out;
}

}  // namespace
}  // namespace winsim

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  Machine& machine = Machine::Current();
  if (machineName && *machineName) winsim::Unmodeled("OpenSCManagerW on another machine");
  if (databaseName && !winsim::SameTextNoCase(databaseName, SERVICES_ACTIVE_DATABASEW))
    return winsim::Fail(ERROR_DATABASE_DOES_NOT_EXIST, static_cast<SC_HANDLE>(nullptr));
  if (machine.services.openManagerError)
    return winsim::Fail(machine.services.openManagerError, static_cast<SC_HANDLE>(nullptr));
  if (!winsim::IsAdministrator() && (desiredAccess & ~winsim::kManagerUserRights))
    return winsim::Fail(ERROR_ACCESS_DENIED, static_cast<SC_HANDLE>(nullptr));
  auto handle = std::make_shared<winsim::ServiceManagerHandle>();
  handle->access = desiredAccess | SC_MANAGER_CONNECT;
  return winsim::ToHandle<SC_HANDLE>(machine.handles.Insert(handle));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  Machine& machine = Machine::Current();
  if (!winsim::ManagerOf(manager)) return winsim::Fail(ERROR_INVALID_HANDLE, static_cast<SC_HANDLE>(nullptr));
  if (!serviceName) winsim::Unmodeled("OpenServiceW without a name");
  winsim::Service* service = machine.services.Find(serviceName);
  if (!service) return winsim::Fail(ERROR_SERVICE_DOES_NOT_EXIST, static_cast<SC_HANDLE>(nullptr));
  if (service->openError) return winsim::Fail(service->openError, static_cast<SC_HANDLE>(nullptr));
  if (!winsim::IsAdministrator() && (desiredAccess & ~winsim::kServiceUserRights))
    return winsim::Fail(ERROR_ACCESS_DENIED, static_cast<SC_HANDLE>(nullptr));
  auto handle = std::make_shared<winsim::ServiceHandle>();
  handle->name = service->name;
  handle->access = desiredAccess;
  return winsim::ToHandle<SC_HANDLE>(machine.handles.Insert(handle));
}

BOOL EnumServicesStatusExW(SC_HANDLE manager, SC_ENUM_TYPE infoLevel, DWORD serviceType, DWORD serviceState,
                           LPBYTE services, DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD servicesReturned,
                           LPDWORD resumeHandle, LPCWSTR groupName) {
  Machine& machine = Machine::Current();
  auto handle = winsim::ManagerOf(manager);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(handle->access & SC_MANAGER_ENUMERATE_SERVICE)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (infoLevel != SC_ENUM_PROCESS_INFO) return winsim::Fail(ERROR_INVALID_LEVEL, FALSE);
  if (groupName) winsim::Unmodeled("EnumServicesStatusExW with a group filter");
  if (!bytesNeeded || !servicesReturned) winsim::Unmodeled("EnumServicesStatusExW without its counters");
  if (!services && bufferSize) winsim::Unmodeled("EnumServicesStatusExW with a size but no buffer");
  if (!serviceType || (serviceType & ~static_cast<DWORD>(SERVICE_TYPE_ALL)) || !serviceState ||
      (serviceState & ~static_cast<DWORD>(SERVICE_STATE_ALL)))
    return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);

  std::vector<winsim::Service*> all = machine.services.InOrder();
  size_t position = resumeHandle ? *resumeHandle : 0;
  size_t room = bufferSize < machine.services.enumerationLimit ? bufferSize : machine.services.enumerationLimit;

  // Whole entries, in order, while they fit.
  std::vector<winsim::Service*> returned;
  size_t used = 0;
  for (; position < all.size(); ++position) {
    if (!winsim::Selected(*all[position], serviceType, serviceState)) continue;
    size_t bytes = winsim::EntryBytes(*all[position]);
    if (used + bytes > room) break;
    returned.push_back(all[position]);
    used += bytes;
  }

  // The fixed records from the start of the buffer, their strings packed
  // downward from its end.
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(services);
  BYTE* textEnd = services + bufferSize - bufferSize % sizeof(WCHAR);
  for (size_t k = 0; k < returned.size(); ++k) {
    const winsim::Service& service = *returned[k];
    ENUM_SERVICE_STATUS_PROCESSW& entry = entries[k];
    std::memset(&entry, 0, sizeof(entry));
    textEnd -= winsim::TextBytes(service.name);
    entry.lpServiceName = winsim::PlaceText(textEnd, service.name);
    textEnd -= winsim::TextBytes(service.displayName);
    entry.lpDisplayName = winsim::PlaceText(textEnd, service.displayName);
    SERVICE_STATUS_PROCESS& status = entry.ServiceStatusProcess;
    status.dwServiceType = service.type;
    status.dwCurrentState = service.state;
    status.dwWin32ExitCode = service.startCount ? 0 : ERROR_SERVICE_NEVER_STARTED;
  }
  *servicesReturned = static_cast<DWORD>(returned.size());

  // What the next call needs: the entries left, as many as one call returns.
  size_t needed = 0;
  bool more = false;
  for (size_t next = position; next < all.size(); ++next) {
    if (!winsim::Selected(*all[next], serviceType, serviceState)) continue;
    size_t bytes = winsim::EntryBytes(*all[next]);
    if (more && needed + bytes > machine.services.enumerationLimit) break;
    needed += bytes;
    more = true;
  }
  if (!more) {
    *bytesNeeded = 0;
    if (resumeHandle) *resumeHandle = 0;
    return TRUE;
  }
  *bytesNeeded = static_cast<DWORD>(needed);
  if (resumeHandle) *resumeHandle = static_cast<DWORD>(position);
  return winsim::Fail(ERROR_MORE_DATA, FALSE);
}

BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufferSize, LPDWORD bytesNeeded) {
  Machine& machine = Machine::Current();
  auto handle = winsim::ServiceOf(service);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(handle->access & SERVICE_QUERY_CONFIG)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!bytesNeeded) winsim::Unmodeled("QueryServiceConfigW without a place for the size");
  winsim::Service* entry = machine.services.Find(handle->name);
  if (!entry) winsim::Unmodeled("a service that left the database while open");

  size_t dependencyBytes = sizeof(WCHAR);
  for (const auto& name : entry->dependencies) dependencyBytes += winsim::TextBytes(name);
  size_t needed = sizeof(QUERY_SERVICE_CONFIGW) + winsim::TextBytes(entry->binaryPath) +
                  winsim::TextBytes(entry->loadOrderGroup) + dependencyBytes + winsim::TextBytes(entry->startName) +
                  winsim::TextBytes(entry->displayName);
  if (bufferSize < needed) {
    *bytesNeeded = static_cast<DWORD>(needed);
    return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  if (!config) winsim::Unmodeled("QueryServiceConfigW with a size but no buffer");

  std::memset(config, 0, sizeof(*config));
  config->dwServiceType = entry->type;
  config->dwStartType = entry->startType;
  config->dwErrorControl = entry->errorControl;
  // The strings follow the record inside the caller's buffer.
  BYTE* at = reinterpret_cast<BYTE*>(config) + sizeof(QUERY_SERVICE_CONFIGW);
  auto place = [&at](const std::wstring& text) {
    LPWSTR out = winsim::PlaceText(at, text);
    at += winsim::TextBytes(text);
    return out;
  };
  config->lpBinaryPathName = place(entry->binaryPath);
  config->lpLoadOrderGroup = place(entry->loadOrderGroup);
  config->lpDependencies = reinterpret_cast<LPWSTR>(at);
  for (const auto& name : entry->dependencies) place(name);
  place(L"");
  config->lpServiceStartName = place(entry->startName);
  config->lpDisplayName = place(entry->displayName);
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments) {
  Machine& machine = Machine::Current();
  auto handle = winsim::ServiceOf(service);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (argumentCount || arguments) winsim::Unmodeled("StartServiceW with arguments");
  if (!(handle->access & SERVICE_START)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  winsim::Service* entry = machine.services.Find(handle->name);
  if (!entry) winsim::Unmodeled("a service that left the database while open");
  if (entry->startType == SERVICE_DISABLED) return winsim::Fail(ERROR_SERVICE_DISABLED, FALSE);
  if (entry->state != SERVICE_STOPPED) return winsim::Fail(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
  if (entry->startError) return winsim::Fail(entry->startError, FALSE);
  machine.NoteChange(L"StartServiceW " + handle->name);
  entry->state = SERVICE_RUNNING;
  ++entry->startCount;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  Machine& machine = Machine::Current();
  if (!winsim::ManagerOf(handle) && !winsim::ServiceOf(handle)) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  machine.handles.Close(winsim::HandleValue(handle));
  return TRUE;
}
