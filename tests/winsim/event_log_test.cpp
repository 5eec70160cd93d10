// The event log of the simulated Windows and the registry writes that
// register a source, pinned the way conformance tests pin them: a marker in
// the last error before each call, then the result and the last error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/eventlog/event_log.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kSourceBelowRoot[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tool";

TEST(EventLog, ASourceReportsEventsWithTheirStringsUntilItIsDeregistered) {
  winsim::Machine machine;
  SetLastError(kMarker);
  HANDLE source = RegisterEventSourceW(nullptr, L"Tool");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"event source"});
  LPCWSTR strings[] = {L"one", L"two"};
  EXPECT_TRUE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 3, 1012, nullptr, 2, 0, strings, nullptr));
  EXPECT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1000, nullptr, 0, 0, nullptr, nullptr));
  const auto& events = winsim::EventLogOf(machine).events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].source, L"Tool");
  EXPECT_EQ(events[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(events[0].category, 3);
  EXPECT_EQ(events[0].id, 1012u);
  EXPECT_EQ(events[0].strings, (std::vector<std::wstring>{L"one", L"two"}));
  EXPECT_TRUE(events[1].strings.empty());

  EXPECT_TRUE(DeregisterEventSource(source));
  EXPECT_TRUE(machine.OpenResources().empty());
  SetLastError(kMarker);
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeregisterEventSource(source));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(EventLog, TheTestControlsFailOpeningAndReportingAndAnInsertionStringTooLongIsRefused) {
  winsim::Machine machine;
  winsim::EventLog& log = winsim::EventLogOf(machine);
  log.registerError = RPC_S_SERVER_UNAVAILABLE;
  SetLastError(kMarker);
  EXPECT_EQ(RegisterEventSourceW(nullptr, L"Tool"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  log.registerError = 0;

  HANDLE source = RegisterEventSourceW(nullptr, L"Tool");
  log.reportError = ERROR_LOG_FILE_FULL;
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1001, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOG_FILE_FULL));
  log.reportError = 0;
  const std::wstring longest(31839, L'x');
  const std::wstring tooLong(31840, L'x');
  LPCWSTR fits[] = {longest.c_str()};
  LPCWSTR refused[] = {tooLong.c_str()};
  EXPECT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1001, nullptr, 1, 0, fits, nullptr));
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1001, nullptr, 1, 0, refused, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(log.events.size(), 1u);
  DeregisterEventSource(source);
}

TEST(EventLog, WhatItDoesNotModelFailsLoudly) {
  winsim::Machine machine;
  EXPECT_THROW(RegisterEventSourceW(L"\\\\other", L"Tool"), winsim::UnmodeledCall);
  HANDLE source = RegisterEventSourceW(nullptr, L"Tool");
  int sid = 0;
  EXPECT_THROW(ReportEventW(source, EVENTLOG_AUDIT_SUCCESS, 0, 1, nullptr, 0, 0, nullptr, nullptr),
               winsim::UnmodeledCall);
  EXPECT_THROW(ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 1, &sid, 0, 0, nullptr, nullptr), winsim::UnmodeledCall);
  EXPECT_THROW(ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 0, 4, nullptr, &sid), winsim::UnmodeledCall);
  DeregisterEventSource(source);
}

TEST(RegistryWrites, CreateMakesMissingKeysOrOpensOneThatIsThereAndSetStoresTypedValues) {
  winsim::Machine machine;
  HKEY key = nullptr;
  DWORD disposition = 0;
  SetLastError(kMarker);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceBelowRoot, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const wchar_t path[] = L"C:\\work\\Tool.exe";
  EXPECT_EQ(RegSetValueExW(key, L"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path / sizeof path[0] * 2),
            ERROR_SUCCESS);
  const DWORD seven = 7;
  EXPECT_EQ(RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4),
            ERROR_SUCCESS);
  // Opened for writing only: reading needs KEY_QUERY_VALUE.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"TypesSupported", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  const std::wstring full = std::wstring(L"HKLM\\") + kSourceBelowRoot;
  auto stored = machine.registry.Find(full);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->FindValue(L"eventmessagefile"));
  EXPECT_EQ(stored->FindValue(L"EventMessageFile")->type, static_cast<uint32_t>(REG_SZ));
  EXPECT_EQ(stored->FindValue(L"EventMessageFile")->data, std::string("C\0:\0\\\0w\0o\0r\0k\0\\\0T\0o\0o\0l\0.\0e\0x\0e\0\0\0", 34));
  EXPECT_EQ(stored->FindValue(L"TypesSupported")->data, std::string("\x07\0\0\0", 4));

  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceBelowRoot, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(machine.registry.OpenKeyCount(), 0u);
}

TEST(RegistryWrites, CreatingBelowAKeyThatRefusesSubkeysIsDenied) {
  winsim::Machine machine;
  machine.registry.SetSecurity(L"HKLM\\SYSTEM\\CurrentControlSet\\Services", L"O:SYG:SYD:(A;;KR;;;BA)(A;;KA;;;SY)");
  HKEY key = reinterpret_cast<HKEY>(&key);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceBelowRoot, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(machine.registry.KeyExists(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog"));
}

}  // namespace
