#include "driver/service_restart.h"

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const wchar_t kNetsvcsSwitch[] = L"-k netsvcs";
const size_t kNetsvcsSwitchLength = 10;

bool EndsWithNetsvcsSwitch(const wchar_t* commandLine) {
  if (!commandLine) return false;
  size_t length = platform::TextLength(commandLine);
  return length >= kNetsvcsSwitchLength &&
         platform::AsciiEqualNoCase(commandLine + length - kNetsvcsSwitchLength, kNetsvcsSwitch);
}

// Whether the enumerated service is one of the reported entries, whose key
// path ends in the service's name.
bool WasReported(const SuspiciousServiceList& reported, const wchar_t* serviceName) {
  for (const SuspiciousService& service : reported) {
    size_t slash = service.keyPath.rfind(L'\\');
    const wchar_t* name = service.keyPath.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
    if (platform::AsciiEqualNoCase(name, serviceName)) return true;
  }
  return false;
}

// Starts one enumerated service when it is set to start automatically in the
// netsvcs group; every failure skips just this service.
void RestartIfNetsvcsService(SC_HANDLE manager, const wchar_t* serviceName, const SuspiciousServiceList& reported) {
  platform::UniqueService service(OpenServiceW(manager, serviceName, SERVICE_ALL_ACCESS));
  if (!service) return;

  DWORD needed = 0;
  QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
  platform::UniqueLocal buffer(LocalAlloc(LPTR, needed));
  if (!buffer) return;
  auto* config = static_cast<QUERY_SERVICE_CONFIGW*>(buffer.Get());
  if (!QueryServiceConfigW(service.Get(), config, needed, &needed)) return;
  if (config->dwStartType != SERVICE_AUTO_START || !EndsWithNetsvcsSwitch(config->lpBinaryPathName)) return;

  if (WasReported(reported, serviceName)) {
    CDebugAgent::GetInstance()->Print(0, L"Service %s was reported, so it is not started again.\n",
                                      platform::PrintableText(serviceName).c_str());
    RecordServiceNotStarted(serviceName, config->lpDisplayName, "reported");
    return;
  }
  CDebugAgent::GetInstance()->Commit();
  bool started = StartServiceW(service.Get(), 0, nullptr) != 0;
  if (started)
    CDebugAgent::GetInstance()->Print(1, L"\nStart service : %s\n", platform::PrintableText(config->lpDisplayName).c_str());
  RecordServiceStart(serviceName, config->lpDisplayName, started);
}

}  // namespace

void RestartNetsvcsServices(const SuspiciousServiceList& reported) {
  platform::UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return;

  DWORD resume = 0;
  for (bool more = true; more;) {
    DWORD needed = 0;
    DWORD count = 0;
    EnumServicesStatusExW(manager.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, nullptr, 0, &needed,
                          &count, &resume, nullptr);
    platform::UniqueLocal buffer(LocalAlloc(LPTR, needed));
    if (!buffer) return;
    count = 0;
    BOOL done = EnumServicesStatusExW(manager.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE,
                                      static_cast<LPBYTE>(buffer.Get()), needed, &needed, &count, &resume, nullptr);
    more = !done && GetLastError() == ERROR_MORE_DATA;
    if (!done && !more) return;

    auto* entries = static_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer.Get());
    for (DWORD k = 0; k < count; ++k) RestartIfNetsvcsService(manager.Get(), entries[k].lpServiceName, reported);
  }
}
