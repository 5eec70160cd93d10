// The service control manager: opening, enumerating in passes, configuration
// queries and starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// Put into the last error before a call. If it is still there afterwards, the call left the last
// error alone; a failing call has to replace it. It also seeds output values such as needed and
// count, so that a later check proves the call wrote them.
const DWORD kMarker = 0xdeadbeef;
const wchar_t kHost[] = L"%SystemRoot%\\system32\\svchost.exe -k netsvcs";

// Bytes one service takes in an enumeration buffer: the fixed structure, then both strings, each
// with its terminating null. For alerter and Alerter that is 7 + 1 + 7 + 1 = 16 characters after
// the structure. Tests add these sizes up with no padding, so they hold only while the strings are
// packed without gaps.
size_t EntryBytes(const std::wstring& name, const std::wstring& display) {
  return sizeof(ENUM_SERVICE_STATUS_PROCESSW) + (name.size() + 1 + display.size() + 1) * sizeof(WCHAR);
}

// The end is exclusive, so a pointer just past the last byte is outside. Only the address itself
// is tested, not whether the string that starts there also ends in the buffer.
bool Inside(const void* p, const std::vector<BYTE>& buffer) {
  auto* at = static_cast<const BYTE*>(p);
  return at >= buffer.data() && at < buffer.data() + buffer.size();
}

// A database with stopped and running services, and a driver.
void AddServices(winsim::Machine& machine) {
  // The services are added out of name order, so a sorted listing cannot come from the order of
  // adding. Fields not set here keep their defaults, and the tests rely on those being a stopped,
  // share-process service.
  machine.services.Add(L"wuauserv", L"Automatic Updates", kHost);
  machine.services.Add(L"Browser", L"Computer Browser", kHost, SERVICE_DEMAND_START);
  // Running, so a query for SERVICE_INACTIVE has to leave it out on account of its state.
  machine.services.Add(L"Dhcp", L"DHCP Client", kHost).state = SERVICE_RUNNING;
  // Left stopped, so that its type alone keeps it out of a SERVICE_WIN32 query.
  machine.services.Add(L"Tcpip", L"TCP/IP Protocol Driver", L"system32\\DRIVERS\\tcpip.sys").type =
      SERVICE_KERNEL_DRIVER;
  // Added last and spelled in lower case, yet expected first. A comparison by character code would
  // put the capital B of Browser (66) before a (97), so the order has to ignore case.
  machine.services.Add(L"alerter", L"Alerter", L"%SystemRoot%\\system32\\svchost.exe -k LocalService").type =
      SERVICE_WIN32_OWN_PROCESS;
}

// The calls name no machine; they act on the local one while it lives. Its token starts as an
// administrator's and is changed halfway, so the order of the steps matters.
TEST(OpenSCManager, GivesAnAdministratorAllAccessAndAStandardUserOnlyReading) {
  winsim::Machine machine;
  SetLastError(kMarker);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"service manager"});
  // The database name is matched without regard to case; another name fails with its own error
  // instead of falling back to the active database.
  SC_HANDLE named = OpenSCManagerW(nullptr, L"servicesactive", SC_MANAGER_CONNECT);
  EXPECT_NE(named, nullptr);
  SetLastError(kMarker);
  EXPECT_EQ(OpenSCManagerW(nullptr, L"ServicesElsewhere", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));
  EXPECT_TRUE(CloseServiceHandle(named));
  EXPECT_TRUE(CloseServiceHandle(manager));
  SetLastError(kMarker);
  // The second close of the same handle has to fail, which shows that the first one really retired
  // it.
  EXPECT_FALSE(CloseServiceHandle(manager));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Access is judged by what is asked for. The same token is refused all access as a whole, then
  // granted connect and enumerate.
  machine.token.MakeStandardUser();
  SetLastError(kMarker);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE reading = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  EXPECT_NE(reading, nullptr);
  CloseServiceHandle(reading);

  // A preset error overrides the normal outcome: the standard user was granted SC_MANAGER_CONNECT
  // just above, and now the same right fails with the chosen code.
  machine.services.openManagerError = ERROR_SERVICE_DATABASE_LOCKED;
  SetLastError(kMarker);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DATABASE_LOCKED));
  // Also proves that none of the refused opens left a handle behind.
  EXPECT_TRUE(machine.OpenResources().empty());
}

// The usual two steps: ask for the size with no buffer, then fetch with exactly that many bytes.
// Both have to apply the same filters, or the size would not fit the data.
TEST(EnumServicesStatusEx, SizeQueryThenOnePassGivesTheStoppedWin32ServicesInNameOrder) {
  winsim::Machine machine;
  AddServices(machine);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);

  // The resume value is read as well as written, so it has to start at 0, which means the first
  // service. The other two are outputs and start as the marker.
  DWORD needed = kMarker, count = kMarker, resume = 0;
  SetLastError(kMarker);
  // With no room at all the call reports ERROR_MORE_DATA and zero entries. The resume value stays
  // 0, so the fetch that follows still begins at the first service.
  EXPECT_FALSE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, nullptr, 0,
                                     &needed, &count, &resume, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(resume, 0u);
  // Three of the five services count: Dhcp is running and Tcpip is a driver. An exact sum also
  // shows that neither of them adds to the size.
  EXPECT_EQ(needed, EntryBytes(L"alerter", L"Alerter") + EntryBytes(L"Browser", L"Computer Browser") +
                        EntryBytes(L"wuauserv", L"Automatic Updates"));

  std::vector<BYTE> buffer(needed);
  SetLastError(kMarker);
  ASSERT_TRUE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, buffer.data(),
                                    needed, &needed, &count, &resume, nullptr));
  EXPECT_EQ(GetLastError(), kMarker);
  ASSERT_EQ(count, 3u);
  // A resume value of 0 after success says that the listing is complete.
  EXPECT_EQ(resume, 0u);
  // The structures lie as an array at the front and their string pointers lead into the same
  // buffer, so the entries are usable only as long as the buffer lives.
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  const wchar_t* names[] = {L"alerter", L"Browser", L"wuauserv"};
  const wchar_t* displays[] = {L"Alerter", L"Computer Browser", L"Automatic Updates"};
  for (DWORD k = 0; k < count; ++k) {
    EXPECT_EQ(std::wstring(entries[k].lpServiceName), names[k]);
    EXPECT_EQ(std::wstring(entries[k].lpDisplayName), displays[k]);
    EXPECT_TRUE(Inside(entries[k].lpServiceName, buffer) && Inside(entries[k].lpDisplayName, buffer));
    EXPECT_EQ(entries[k].ServiceStatusProcess.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  }
  EXPECT_EQ(entries[0].ServiceStatusProcess.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(entries[1].ServiceStatusProcess.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_SHARE_PROCESS));

  // A buffer one byte short holds only the first two.
  std::vector<BYTE> shorter(buffer.size() - 1);
  SetLastError(kMarker);
  // The complete pass left the resume value at 0, so this one starts from the beginning again.
  // Entries are given whole or not at all: one missing byte costs the entire third entry, and
  // needed then holds the full size of what remains, not the one byte.
  EXPECT_FALSE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, shorter.data(),
                                     static_cast<DWORD>(shorter.size()), &needed, &count, &resume, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(needed, EntryBytes(L"wuauserv", L"Automatic Updates"));
  // Just nonzero is required, since callers are to hand the value back and not to interpret it.
  EXPECT_NE(resume, 0u);
  CloseServiceHandle(manager);
  EXPECT_TRUE(machine.OpenResources().empty());
}

// Seven services under a cap of three entries a call must take three passes of 3, 3 and 1, with
// none repeated or skipped.
TEST(EnumServicesStatusEx, PassesWithTheResumeHandleVisitEveryServiceOnceWhenACallIsCapped) {
  winsim::Machine machine;
  std::vector<std::wstring> expected;
  for (int k = 0; k < 7; ++k) {
    std::wstring name = L"svc" + std::to_wstring(k);
    machine.services.Add(name, L"Service " + std::to_wstring(k), kHost);
    expected.push_back(name);
  }
  // The names and display names differ only in one digit, so this size fits all seven services.
  size_t oneEntry = EntryBytes(L"svc0", L"Service 0");
  // The limit is in bytes, not entries; an exact multiple lets three whole entries through.
  machine.services.enumerationLimit = static_cast<uint32_t>(3 * oneEntry);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);

  std::vector<std::wstring> seen;
  std::vector<DWORD> passSizes;
  DWORD resume = 0;
  // The resume value is declared outside the loop because it carries the position from one pass to
  // the next. Resetting it inside would fetch the first three services again and again.
  for (bool more = true; more;) {
    DWORD needed = 0, count = 0;
    // The result is ignored because a size query fails by design. It must not advance the resume
    // value, or the fetch below would skip the services it has just measured.
    EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, nullptr, 0, &needed,
                          &count, &resume, nullptr);
    passSizes.push_back(needed);
    std::vector<BYTE> buffer(needed);
    SetLastError(kMarker);
    BOOL done = EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE,
                                      buffer.data(), needed, &needed, &count, &resume, nullptr);
    // FALSE with ERROR_MORE_DATA is a partial success: the entries are valid and another pass is
    // due. Any other failure stops the test at the assertion below.
    more = !done && GetLastError() == ERROR_MORE_DATA;
    ASSERT_TRUE(done || more);
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    // Each name is copied into a string of its own, because the buffer it points into is gone at
    // the end of the pass.
    for (DWORD k = 0; k < count; ++k) seen.push_back(entries[k].lpServiceName);
    // Ends the test if the resume value never leads to the end, which would otherwise loop
    // forever.
    ASSERT_LT(passSizes.size(), 10u);
  }
  EXPECT_EQ(seen, expected);
  // The first size query answers with three entries although seven remain, so the cap limits the
  // reported size as well as the data.
  EXPECT_EQ(passSizes, (std::vector<DWORD>{static_cast<DWORD>(3 * oneEntry), static_cast<DWORD>(3 * oneEntry),
                                           static_cast<DWORD>(oneEntry)}));
  EXPECT_EQ(resume, 0u);

  // A larger buffer does not lift the cap.
  std::vector<BYTE> large(10 * oneEntry);
  DWORD needed = 0, count = 0;
  // The finished walk reset the resume value to 0, so this starts over. There is room for ten
  // entries of this size and seven services exist, but three come back.
  EXPECT_FALSE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, large.data(),
                                     static_cast<DWORD>(large.size()), &needed, &count, &resume, nullptr));
  EXPECT_EQ(count, 3u);
  CloseServiceHandle(manager);
}

// Each case has one thing wrong and is otherwise a valid size query, so the error can be traced to
// that one thing.
TEST(EnumServicesStatusEx, RefusesBadArgumentsAndAManagerHandleWithoutEnumerateRights) {
  winsim::Machine machine;
  AddServices(machine);
  SC_HANDLE full = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE connectOnly = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  // The level is a plain int so that a number outside the enumeration can be listed; it is cast at
  // the call. State 4 lies beyond SERVICE_STATE_ALL, which is 3. The connect-only handle belongs
  // to an administrator, so its refusal comes from the rights asked for at opening, not from the
  // token.
  const struct {
    SC_HANDLE manager;
    int level;
    DWORD type;
    DWORD state;
    DWORD error;
  } cases[] = {
      {connectOnly, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, ERROR_ACCESS_DENIED},
      {full, 1, SERVICE_WIN32, SERVICE_INACTIVE, ERROR_INVALID_LEVEL},
      {full, SC_ENUM_PROCESS_INFO, 0, SERVICE_INACTIVE, ERROR_INVALID_PARAMETER},
      {full, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, 0, ERROR_INVALID_PARAMETER},
      {full, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, 4, ERROR_INVALID_PARAMETER},
      {winsim::ToHandle<SC_HANDLE>(0x7770), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE,
       ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    DWORD needed = 0, count = 0, resume = 0;
    SetLastError(kMarker);
    // A valid call with no buffer would give ERROR_MORE_DATA, so these errors show that the
    // arguments are checked before any size is worked out.
    EXPECT_FALSE(EnumServicesStatusExW(c.manager, static_cast<SC_ENUM_TYPE>(c.level), c.type, c.state, nullptr, 0,
                                       &needed, &count, &resume, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
  }
  CloseServiceHandle(full);
  CloseServiceHandle(connectOnly);
}

TEST(OpenService, FindsAServiceByNameWithoutRegardToCase) {
  winsim::Machine machine;
  AddServices(machine);
  // This service exists but is set to refuse opening, which separates a failure of its own from a
  // name that is not found.
  machine.services.Find(L"Browser")->openError = ERROR_ACCESS_DENIED;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);

  SetLastError(kMarker);
  SC_HANDLE service = OpenServiceW(manager, L"WUAUSERV", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  // The handle keeps the spelling in the database, not the one the caller used.
  EXPECT_EQ(machine.handles.Get<winsim::ServiceHandle>(winsim::HandleValue(service))->name, L"wuauserv");

  const struct {
    const wchar_t* name;
    DWORD error;
  } failures[] = {{L"Automatic Updates", ERROR_SERVICE_DOES_NOT_EXIST},  // a display name is no name
                  {L"nosuch", ERROR_SERVICE_DOES_NOT_EXIST},
                  {L"Browser", ERROR_ACCESS_DENIED}};
  for (const auto& f : failures) {
    SetLastError(kMarker);
    EXPECT_EQ(OpenServiceW(manager, f.name, SERVICE_ALL_ACCESS), nullptr) << f.name;
    EXPECT_EQ(GetLastError(), f.error) << f.name;
  }
  SetLastError(kMarker);
  // The service handle is open and valid but of the wrong kind; a manager handle is required here.
  EXPECT_EQ(OpenServiceW(service, L"Dhcp", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseServiceHandle(service);

  // The manager handle was opened with all access before the change. Opening a service is still
  // judged by the token as it is now, so full access is refused while the two query rights are
  // granted.
  machine.token.MakeStandardUser();
  SetLastError(kMarker);
  EXPECT_EQ(OpenServiceW(manager, L"Dhcp", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE query = OpenServiceW(manager, L"Dhcp", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  EXPECT_NE(query, nullptr);
  CloseServiceHandle(query);
  CloseServiceHandle(manager);
  EXPECT_TRUE(machine.OpenResources().empty());
}

// The first call finds the size, the second is one byte short and the third fits. Unlike the
// enumeration, a short buffer yields no partial result here, only the full size again.
TEST(QueryServiceConfig, SizeQueryThenTheConfigurationWithItsStringsInTheBuffer) {
  winsim::Machine machine;
  winsim::Service& added = machine.services.Add(L"Schedule", L"Task Scheduler", kHost);
  added.loadOrderGroup = L"SchedulerGroup";
  added.dependencies = {L"RpcSs", L"+Net"};
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, L"Schedule", SERVICE_ALL_ACCESS);

  DWORD needed = kMarker;
  SetLastError(kMarker);
  EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Characters in the order of the strings, nulls included: the path, the group (14 + 1), the
  // dependencies, the account LocalSystem (11 + 1) and the display name (14 + 1). The dependencies
  // take 5 + 1 for RpcSs, 4 + 1 for +Net and one more null that ends the list.
  size_t strings = std::wstring(kHost).size() + 1 + 15 + (6 + 5 + 1) + 12 + 15;
  EXPECT_EQ(needed, sizeof(QUERY_SERVICE_CONFIGW) + strings * sizeof(WCHAR));

  std::vector<BYTE> buffer(needed);
  DWORD again = 0;
  SetLastError(kMarker);
  EXPECT_FALSE(QueryServiceConfigW(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data()), needed - 1,
                                   &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(again, needed);

  SetLastError(kMarker);
  auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &again));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_SHARE_PROCESS));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(std::wstring(config->lpBinaryPathName), kHost);
  EXPECT_EQ(std::wstring(config->lpLoadOrderGroup), L"SchedulerGroup");
  // The dependencies are strings laid end to end. RpcSs fills 0 to 4 with its null at 5, +Net
  // fills 6 to 9 with its null at 10, and the null at 11 ends the list. The leading plus marks a
  // load order group and is kept as stored.
  EXPECT_EQ(std::wstring(config->lpDependencies), L"RpcSs");
  EXPECT_EQ(std::wstring(config->lpDependencies + 6), L"+Net");
  EXPECT_EQ(config->lpDependencies[11], 0);
  // The test never sets an account, so this is the default of an added service.
  EXPECT_EQ(std::wstring(config->lpServiceStartName), L"LocalSystem");
  EXPECT_EQ(std::wstring(config->lpDisplayName), L"Task Scheduler");
  for (LPWSTR text : {config->lpBinaryPathName, config->lpDependencies, config->lpDisplayName})
    EXPECT_TRUE(Inside(text, buffer));

  SC_HANDLE startOnly = OpenServiceW(manager, L"Schedule", SERVICE_START);
  SetLastError(kMarker);
  // SERVICE_START does not include the right to read the configuration. The refusal comes before
  // the size check, which would have given ERROR_INSUFFICIENT_BUFFER.
  EXPECT_FALSE(QueryServiceConfigW(startOnly, nullptr, 0, &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(startOnly);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(StartService, StartsAStoppedServiceOnceAndFailsAsWindowsDoesOtherwise) {
  winsim::Machine machine;
  AddServices(machine);
  machine.services.Add(L"Off", L"Disabled one", kHost, SERVICE_DISABLED);
  machine.services.Add(L"Broken", L"Times out", kHost).startError = ERROR_SERVICE_REQUEST_TIMEOUT;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // Opens, starts and closes, so each try stands alone with its own access rights. The marker is
  // set after opening, and the error is read before closing, so that neither of those calls can
  // disturb the value returned.
  auto start = [&](const wchar_t* name, DWORD access) {
    SC_HANDLE service = OpenServiceW(manager, name, access);
    SetLastError(kMarker);
    BOOL started = StartServiceW(service, 0, nullptr);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    return std::make_pair(started, error);
  };

  EXPECT_EQ(start(L"wuauserv", SERVICE_ALL_ACCESS), std::make_pair(TRUE, kMarker));
  EXPECT_EQ(machine.services.Find(L"wuauserv")->state, static_cast<uint32_t>(SERVICE_RUNNING));
  // Read before the second try, so it counts the one successful start.
  EXPECT_EQ(machine.services.Find(L"wuauserv")->startCount, 1);
  EXPECT_EQ(start(L"wuauserv", SERVICE_ALL_ACCESS), std::make_pair(FALSE, DWORD(ERROR_SERVICE_ALREADY_RUNNING)));
  // Starting on demand is what a demand-start service allows.
  EXPECT_EQ(start(L"Browser", SERVICE_START), std::make_pair(TRUE, kMarker));
  EXPECT_EQ(start(L"Off", SERVICE_ALL_ACCESS), std::make_pair(FALSE, DWORD(ERROR_SERVICE_DISABLED)));
  // The preset start error is handed back unchanged, and the service must stay stopped.
  EXPECT_EQ(start(L"Broken", SERVICE_ALL_ACCESS), std::make_pair(FALSE, DWORD(ERROR_SERVICE_REQUEST_TIMEOUT)));
  EXPECT_EQ(machine.services.Find(L"Broken")->state, static_cast<uint32_t>(SERVICE_STOPPED));
  // Opening with this right works; it is the start that is refused, because the handle lacks
  // SERVICE_START.
  EXPECT_EQ(start(L"alerter", SERVICE_QUERY_CONFIG), std::make_pair(FALSE, DWORD(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(machine.services.Find(L"alerter")->state, static_cast<uint32_t>(SERVICE_STOPPED));
  // Neither the disabled service nor the one that timed out may count as started.
  EXPECT_EQ(machine.services.Find(L"Off")->startCount + machine.services.Find(L"Broken")->startCount, 0);

  // A started service is no longer among the inactive ones.
  DWORD needed = 0, count = 0, resume = 0;
  EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, nullptr, 0, &needed, &count,
                        &resume, nullptr);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_INACTIVE, buffer.data(),
                                    needed, &needed, &count, &resume, nullptr));
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  std::vector<std::wstring> names;
  for (DWORD k = 0; k < count; ++k) names.push_back(entries[k].lpServiceName);
  // wuauserv and Browser were started above, which leaves the service whose start was refused, the
  // one that failed and the disabled one, sorted without regard to case.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"alerter", L"Broken", L"Off"}));
  CloseServiceHandle(manager);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
