// The version record and its log line for every row of the version table,
// and the start-frame depths by version code and WOW64 state.
#include <gtest/gtest.h>

#include "thread_scenarios.h"
#include "threads/system_info.h"

namespace {

using threads_scenario::DebugMessages;

// Feeds simulated version data to QueryVersion and SetStartFrameLayout and checks what the
// CSystemInfo instance then holds. Every case builds its own machine and sets it up before the
// instance is asked; the log is opened before QueryVersion wherever its message is checked. The
// layout depends on the version code, so the table of depths calls QueryVersion first. Further
// cases refuse a version record or remove a library function to show what is assumed without it.
struct VersionCase {
  threads_scenario::Version version;
  int serverR2;
  uint16_t architecture;
  uint32_t code;
  const wchar_t* line;  // the message logged
};

TEST(QueryVersion, EveryRowOfTheVersionTable) {
  // The numbers in each version are major, minor, build, platform and product type. For 5.2 the R2
  // flag decides first: an AMD64 workstation with it is 2003. Without it, a workstation on AMD64
  // is XP, and anything else is 2003. The build is cut to its low 16 bits, so 0x0A000421 becomes
  // 0x0421, which is 1057.
  const VersionCase cases[] = {
      {{"NT 3.51 (build cut to 16 bits)", 3, 51, 0x0A000421, 2, 1}, 0, 0, kVersionNT351,
       L"Windows NT 3.51(Build 1057: Service Pack 5)\n\n"},
      {{"NT 4.0", 4, 0, 1381, 2, 1}, 0, 0, kVersionNT4, L"Windows NT 4.0(Build 1381: Service Pack 5)\n\n"},
      {{"2000", 5, 0, 2195, 2, 1}, 0, 0, kVersion2000, L"Windows 2000(Build 2195: Service Pack 5)\n\n"},
      {{"XP", 5, 1, 2600, 2, 1}, 0, 0, kVersionXP, L"Windows XP(Build 2600: Service Pack 5)\n\n"},
      {{"XP x64 (5.2 workstation on AMD64)", 5, 2, 3790, 2, 1}, 0, 9, kVersionXP,
       L"Windows XP(Build 3790: Service Pack 5)\n\n"},
      {{"2003 R2 on an AMD64 workstation", 5, 2, 3790, 2, 1}, 1, 9, kVersion2003,
       L"Windows 2003 Server \"R2\"(Build 3790: Service Pack 5)\n\n"},
      {{"2003 R2", 5, 2, 3790, 2, 3}, 1, 0, kVersion2003, L"Windows 2003 Server \"R2\"(Build 3790: Service Pack 5)\n\n"},
      {{"2003 server on AMD64", 5, 2, 3790, 2, 3}, 0, 9, kVersion2003,
       L"Windows 2003 Server(Build 3790: Service Pack 5)\n\n"},
      {{"5.2 workstation on x86", 5, 2, 3790, 2, 1}, 0, 0, kVersion2003,
       L"Windows 2003 Server(Build 3790: Service Pack 5)\n\n"},
      {{"Vista", 6, 0, 6002, 2, 1}, 0, 0, kVersionVista, L"Windows Vista(Build 6002: Service Pack 5)\n\n"},
      {{"Longhorn (6.0 server)", 6, 0, 6002, 2, 3}, 0, 0, kVersionLonghorn,
       L"Windows Longhorn(Build 6002: Service Pack 5)\n\n"},
      {{"7", 6, 1, 7601, 2, 1}, 0, 0, kVersion7, L"Windows 7(Build 7601: Service Pack 5)\n\n"},
      {{"6.1 server", 6, 1, 7601, 2, 3}, 0, 0, kVersion7, L"Windows 7(Build 7601: Service Pack 5)\n\n"},
      {{"6.2 and later: outside the table", 6, 2, 9200, 2, 1}, 0, 0, 0, L"\n"},
      {{"NT 5.3: outside the table", 5, 3, 4000, 2, 1}, 0, 0, 0, L"\n"},
      {{"95", 4, 0, 950, 1, 0}, 0, 0, kVersion95, L"\n"},
      {{"98", 4, 10, 1998, 1, 0}, 0, 0, kVersion98, L"\n"},
      {{"Me", 4, 90, 3000, 1, 0}, 0, 0, kVersionMe, L"\n"},
      {{"Win32s", 1, 30, 1, 0, 0}, 0, 0, 0, L"\n"},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    threads_scenario::SetVersion(machine, c.version);
    auto& system = winsim::SystemOf(machine);
    system.serverR2 = c.serverR2;
    system.nativeArchitecture = c.architecture;
    system.servicePack = L"Service Pack 5";
    threads_scenario::OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    // The result 1 says that a version record was read, not that the version is known: rows
    // outside the table also return 1, with code 0.
    EXPECT_EQ(info->QueryVersion(), 1) << c.version.name;
    EXPECT_EQ(info->versionCode, c.code) << c.version.name;
    // Exactly one message per query, even where there is no name to print. 95, 98 and Me have a
    // code but still log a bare line break.
    EXPECT_EQ(DebugMessages(machine), std::vector<std::wstring>{c.line}) << c.version.name;
  }
}

TEST(QueryVersion, FallsBackToThePlainRecordAndFailsSilentlyWhenBothAreRefused) {
  {
    winsim::Machine machine;
    auto& system = winsim::SystemOf(machine);
    system.refuseExtendedRecord = true;
    system.major = 6;
    system.minor = 0;
    // A workstation with version 6.0 would be Vista. The extended record is refused, so this
    // product type never arrives, and the version is taken for the server, Longhorn.
    system.productType = 1;
    threads_scenario::OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    EXPECT_EQ(info->QueryVersion(), 1);
    // The plain record has no product type or service-pack numbers.
    EXPECT_EQ(info->versionCode, kVersionLonghorn);
    EXPECT_EQ(info->servicePackMajor, 0);
    // The service-pack text is part of the plain record too, so it is still printed although the
    // service-pack numbers stay 0.
    EXPECT_EQ(DebugMessages(machine), std::vector<std::wstring>{L"Windows Longhorn(Build 7601: Service Pack 1)\n\n"});
  }
  {
    winsim::Machine machine;
    auto& system = winsim::SystemOf(machine);
    system.refuseExtendedRecord = true;
    system.refusePlainRecord = true;
    threads_scenario::OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    EXPECT_EQ(info->QueryVersion(), 0);
    // Zeros, not the Longhorn values that the block above obtained: a failed query leaves no
    // earlier version in the record.
    EXPECT_EQ(info->versionCode, 0u);
    EXPECT_EQ(info->majorVersion, 0u);
    EXPECT_EQ(info->platformCode, 0u);
    EXPECT_TRUE(DebugMessages(machine).empty());
  }
}

TEST(QueryVersion, ServicePackTextIsCutTo127UnitsAndTheNativeQueryMayBeAbsent) {
  winsim::Machine machine;
  auto& system = winsim::SystemOf(machine);
  system.major = 5;
  system.minor = 2;
  system.productType = 1;
  system.nativeArchitecture = 9;
  // The record's text field has 128 units including the terminating zero, so 127 of these 130
  // remain.
  system.servicePack = std::wstring(130, L'S');
  // Version 5.2, workstation and architecture 9 would make this XP. With the function gone the
  // architecture cannot be learned, and the result falls to 2003.
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "GetNativeSystemInfo");
  threads_scenario::OpenLog();
  CSystemInfo* info = CSystemInfo::GetInstance();
  EXPECT_EQ(info->QueryVersion(), 1);
  EXPECT_EQ(std::wstring(info->servicePackText), std::wstring(127, L'S'));
  // Without GetNativeSystemInfo the processor does not count as AMD64.
  EXPECT_EQ(DebugMessages(machine),
            std::vector<std::wstring>{L"Windows 2003 Server(Build 7601: " + std::wstring(127, L'S') + L")\n\n"});
}

TEST(SetStartFrameLayout, DepthsByVersionCodeAndWow64) {
  using threads_scenario::Version;
  const Version longhorn = {"Longhorn", 6, 0, 6002, 2, 3};
  struct {
    Version version;
    bool wow64;
    bool wow64Absent;
    // Order: process-start return, thread-start return, process-start argument, thread-start
    // argument.
    int32_t depths[4];
  } cases[] = {
      {threads_scenario::kWindows7, false, false, {7, 8, 0, 1}},
      {threads_scenario::kWindows7, true, false, {7, 8, 0, 1}},
      {threads_scenario::kVista, false, false, {7, 8, 0, 1}},
      {longhorn, true, false, {7, 8, 0, 1}},
      {threads_scenario::k2003, false, false, {15, 17, 2, 3}},
      {threads_scenario::kXp, false, false, {15, 18, 2, 3}},
      {threads_scenario::kXp, true, false, {15, 17, 2, 3}},
      {threads_scenario::kXp, true, true, {15, 18, 2, 3}},  // IsWow64Process absent: not WOW64
      {threads_scenario::kWindows8, false, false, {15, 18, 2, 3}},
      {threads_scenario::kWindows8, true, false, {15, 17, 2, 3}},
  };
  // Vista, Longhorn and 7 share one set of depths whatever the WOW64 state. In the other rows only
  // the thread-start return varies: 17 on 2003 or under WOW64, otherwise 18. Windows 8 follows the
  // XP rows.
  for (const auto& c : cases) {
    winsim::Machine machine;
    threads_scenario::SetVersion(machine, c.version);
    winsim::SystemOf(machine).wow64 = c.wow64;
    if (c.wow64Absent) machine.processes.RemoveLibraryFunction(L"kernel32.dll", "IsWow64Process");
    threads_scenario::OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    info->QueryVersion();
    info->SetStartFrameLayout();
    int32_t depths[4] = {info->processStartReturnDepth, info->threadStartReturnDepth,
                         info->processStartArgumentDepth, info->threadStartArgumentDepth};
    std::string label = std::string(c.version.name) + (c.wow64 ? " WOW64" : "") + (c.wow64Absent ? " absent" : "");
    EXPECT_EQ(std::vector<int32_t>(depths, depths + 4), std::vector<int32_t>(c.depths, c.depths + 4)) << label;
    // The library is released again.
    EXPECT_EQ(machine.processes.loadCounts[L"kernel32.dll"], 0u) << label;
  }
}

TEST(SetStartFrameLayout, WithoutKernel32TheDepthsStayZero) {
  winsim::Machine machine;
  machine.processes.RemoveLibrary(L"kernel32.dll");
  // QueryVersion is not called, but that is not what keeps the depths at 0: a version outside the
  // table still gets 15 and 18 in the test above. The missing library is the cause.
  CSystemInfo* info = CSystemInfo::GetInstance();
  info->SetStartFrameLayout();
  EXPECT_EQ(info->processStartReturnDepth, 0);
  EXPECT_EQ(info->threadStartReturnDepth, 0);
}

}  // namespace
