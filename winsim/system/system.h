// What the machine reports about its Windows: the version records, the
// metric that marks a Server 2003 R2, the native processor and the WOW64
// state. A fresh machine reports what a fresh 32-bit Wine prefix does:
// Windows 7 SP1 (6.1.7601), a workstation on an x86 processor, not WOW64.
//
//   winsim::SystemOf(machine).major = 5;    // arrange before the run
//   winsim::SystemOf(machine).refuseExtendedRecord = true;
#pragma once
#include <cstdint>
#include <string>

namespace winsim {

class Machine;

struct SystemSettings {
  uint32_t major = 6;
  uint32_t minor = 1;
  uint32_t build = 7601;
  uint32_t platformId = 2;  // VER_PLATFORM_WIN32_NT
  // szCSDVersion; 128 units or more fill the record without a terminator.
  std::wstring servicePack = L"Service Pack 1";
  uint16_t servicePackMajor = 1;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0x100;  // VER_SUITE_SINGLEUSERTS
  uint8_t productType = 1;     // VER_NT_WORKSTATION
  // GetVersionExW refuses the 284-byte or the 276-byte record (with 122),
  // as systems before the extended record did.
  bool refuseExtendedRecord = false;
  bool refusePlainRecord = false;
  int serverR2 = 0;                    // GetSystemMetrics(SM_SERVERR2)
  uint16_t nativeArchitecture = 0;     // PROCESSOR_ARCHITECTURE_INTEL
  bool wow64 = false;                  // what IsWow64Process reports for the tool
};

SystemSettings& SystemOf(Machine& machine);

}  // namespace winsim
