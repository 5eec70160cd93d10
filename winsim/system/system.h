// What the machine reports about its Windows: the version records, the
// metric that marks a Server 2003 R2, the native processor and the WOW64
// state. A fresh machine reports what a fresh 32-bit Wine prefix does:
// Windows 7 SP1 (6.1.7601), a workstation on an x86 processor, not WOW64.
// The 64-bit tool's machine (winsim/core/tool_width.h) is 64-bit Windows 7
// SP1 on an AMD64 processor, where the tool itself is no WOW64 process (so
// `wow64` stays false and file-system redirection never applies to it), with
// WOW64 as Windows 7 has it; the wow64* switches make it Wine's instead.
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
//
// Other systems lay a new thread's start out differently, and do so for
// every thread alike; `startFrames` says which layout the threads the tool
// creates get (at depth k below the stack base, all other words of the 32
// below it 0; the 64-bit tool's threads 8-byte words, all others of the 64
// below it 0):
//   kWine       2 the parameter, 3 the start address, 6 0x002b0023,
//               7 StartFrameReturn (in ntdll.dll), 8 0x002b002b, 20 another
//               ntdll.dll address: what Wine 8 leaves;
//   kWindows10  2 the parameter, 3 the start address, both passed down to a
//               second frame at 6 and 7, 8 StartFrameReturn (in ntdll.dll),
//               9 a frame pointer.
// The 64-bit tool's threads, its main thread included, get kWine by
// default, in 64-bit Wine's layout: 3 the parameter, 4 the start address,
// 30 an ntdll.dll address that is no live return, 51 StartFrameReturn
// (NtdllStartReturn: RtlUserThreadStart+0x88 in ntdll.dll), 57
// ThreadStartReturn (BaseThreadInitThunk+9 in kernel32.dll); kEveryRow and
// kWindows10 have no 64-bit layout.
// UseStartFrames also lays the main thread out so (its parameter the PEB);
// LayOutStartFrame lays any thread of any process out as a layout has it
// (a WOW64 thread's in the 32-bit layout, with the 32-bit libraries).
#pragma once
#include <cstdint>
#include <string>

#include "winsim/processes/process_kind.h"

namespace winsim {

class Machine;
class Thread;

enum class StartFrames { kEveryRow, kWine, kWindows10 };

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
  // PROCESSOR_ARCHITECTURE_INTEL, or _AMD64 on the 64-bit tool's machine.
  uint16_t nativeArchitecture = kTool64Bit ? 9 : 0;
  bool wow64 = false;                  // what IsWow64Process reports for the tool
  // On threads the tool creates.
  StartFrames startFrames = kTool64Bit ? StartFrames::kWine : StartFrames::kEveryRow;
  // How WOW64 processes look to the 64-bit tool where Wine 8 differs from
  // Windows. Class 26 (ProcessWow64Information) gives 1, not the PEB32's
  // address; the name queries give a 32-bit system library's path in
  // system32, not SysWOW64 (GetMappedFileNameW still names SysWOW64); and
  // with no 64-bit side, every module listing gives the 32-bit modules and
  // GetThreadContext the 32-bit registers (zero-extended).
  bool wow64InformationIsOne = false;
  bool wow64NamesInSystem32 = false;
  bool wow64WithoutNativeSide = false;
};

SystemSettings& SystemOf(Machine& machine);
// The settings as they stand, for simulated calls that behave by version;
// unlike SystemOf it lays out no start frames.
const SystemSettings& SettingsOf(Machine& machine);
// Windows before Vista: the older all-access masks, names cut without a terminator.
bool BeforeVista(Machine& machine);

// The return addresses of those frames in a process of `kind`: inside
// ntdll.dll, and kernel32.dll's process-start and thread-start routines
// (64-bit Windows starts every thread, the main one too, through the same
// routines: its process-start return is its thread-start return).
uint64_t NtdllStartReturn(Machine& machine, ProcessKind kind = kToolKind);
uint64_t ProcessStartReturn(Machine& machine, ProcessKind kind = kToolKind);
uint64_t ThreadStartReturn(Machine& machine, ProcessKind kind = kToolKind);
// The return address a layout puts into a thread's start frame
// (ThreadStartReturn for kEveryRow).
uint64_t StartFrameReturn(Machine& machine, StartFrames frames, ProcessKind kind = kToolKind);

// Zeroes the 32 words below the thread's stack base and writes the frame of
// the layout with the thread's start address and parameter.
void LayOutStartFrame(Machine& machine, Thread& thread, StartFrames frames);
// The tool's threads from now on, its main thread included, get `frames`.
void UseStartFrames(Machine& machine, StartFrames frames);
// A machine that reports Windows 10 (10.0.19045, no service pack: outside
// the tool's version table) and lays out its start frames.
void MakeWindows10(Machine& machine);
// The 64-bit tool's machine as Windows XP x64 is: 5.2.3790 SP2, a
// workstation, without EnumProcessModulesEx (psapi.dll, and kernel32's
// K32EnumProcessModulesEx) and Wow64GetThreadContext.
void MakeWindowsXp64(Machine& machine);
// The 64-bit tool's machine with Wine 8's WOW64: every wow64* switch on.
void MakeWine64(Machine& machine);

}  // namespace winsim
