// What the machine reports about its Windows: the version records, the
// metric that marks a Server 2003 R2, the native processor and the WOW64
// state. A fresh machine reports what a fresh 32-bit Wine prefix does:
// Windows 7 SP1 (6.1.7601), a workstation on an x86 processor, not WOW64.
//
//   winsim::SystemOf(machine).major = 5;    // arrange before the run
//   winsim::SystemOf(machine).refuseExtendedRecord = true;
//
// Start frames: on its first use SystemOf gives the tool's threads the
// words the system's start routines leave at the top of a stack, in one
// layout that serves every row of the version table. The main thread gets,
// at depth k below its stack base: 2 the entry point, 9 NtdllStartReturn
// (Vista to 7 find it 7 words below the highest non-zero word) and 15
// ProcessStartReturn (older systems); a thread the tool creates gets 3 its
// start address and, at 17 and 18, ThreadStartReturn. A stack that a test
// has already laid out (its stack pointer moved) is left as it is; so is
// one when the library that holds the address is absent.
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

// The return addresses of those frames: inside ntdll.dll, and kernel32.dll's
// process-start and thread-start routines.
uint32_t NtdllStartReturn(Machine& machine);
uint32_t ProcessStartReturn(Machine& machine);
uint32_t ThreadStartReturn(Machine& machine);

}  // namespace winsim
