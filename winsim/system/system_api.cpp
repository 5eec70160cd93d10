// GetVersionExW, GetSystemMetrics, GetNativeSystemInfo and IsWow64Process
// over the machine's SystemSettings.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace winsim {

// Called from SystemOf on its first use of a machine's settings.
void LayOutStartFrames(Machine& machine);  // start_frames.cpp

namespace {
// The address of this constant, not its value, is the key of the process slot, so SystemOf and
// SettingsOf must both name this same object to reach the same state.
const int kSettingsKey = 0;

struct SystemState {
  SystemSettings settings;
  // Set by SystemOf on its first call, so that the start frames are laid out once for this state.
  bool framesLaidOut = false;
};
}  // namespace

SystemSettings& SystemOf(Machine& machine) {
  SystemState& state = machine.ProcessSlot<SystemState>(&kSettingsKey);
  if (!state.framesLaidOut) {
    // Set before the call, not after it: should LayOutStartFrames come back to SystemOf, it finds
    // the flag set and gets the settings instead of recursing without end.
    state.framesLaidOut = true;
    LayOutStartFrames(machine);
  }
  return state.settings;
}

// Reads the same slot as SystemOf but leaves the start frames alone, so asking for a setting this
// way does not set off their layout.
const SystemSettings& SettingsOf(Machine& machine) { return machine.ProcessSlot<SystemState>(&kSettingsKey).settings; }

// Looks at the major version alone: 5.2 counts as before Vista, 6.0 and 10.0 do not.
bool BeforeVista(Machine& machine) { return SettingsOf(machine).major < 6; }

}  // namespace winsim

using winsim::Machine;

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) winsim::Unmodeled("GetVersionExW without a record");
  const auto& system = winsim::SystemOf(Machine::Current());
  // The caller says through this field which record it passed, so it is read before anything is
  // written.
  DWORD size = info->dwOSVersionInfoSize;
  if (size != WINSIM_OSVERSIONINFOEXW_SIZE && size != WINSIM_OSVERSIONINFOW_SIZE)
    winsim::Unmodeled("GetVersionExW with a record size other than 276 or 284");
  bool extended = size == WINSIM_OSVERSIONINFOEXW_SIZE;
  // Each record form has its own refusal flag, so a machine can refuse 284 bytes and still answer
  // a second try with 276. A refusal leaves the record as the caller filled it.
  if (extended ? system.refuseExtendedRecord : system.refusePlainRecord)
    return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);

  info->dwMajorVersion = system.major;
  info->dwMinorVersion = system.minor;
  info->dwBuildNumber = system.build;
  info->dwPlatformId = system.platformId;
  // Cleared first so that a shorter name ends in zeros: "Service Pack 2" takes 14 units and the
  // other 114 stay zero.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  for (size_t k = 0; k < 128 && k < system.servicePack.size(); ++k) info->szCSDVersion[k] = system.servicePack[k];
  if (extended) {
    // The cast holds only because the size named the larger record, which begins with the same
    // fields as the plain one.
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = system.servicePackMajor;
    ex->wServicePackMinor = system.servicePackMinor;
    ex->wSuiteMask = system.suiteMask;
    ex->wProductType = system.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

int GetSystemMetrics(int index) {
  // Windows returns 0 for a metric it does not know, and 0 is also a real answer here, so other
  // metrics are not answered at all.
  if (index != SM_SERVERR2) winsim::Unmodeled("GetSystemMetrics of a metric other than SM_SERVERR2");
  return winsim::SystemOf(Machine::Current()).serverR2;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (!info) winsim::Unmodeled("GetNativeSystemInfo without a record");
  const auto& system = winsim::SystemOf(Machine::Current());
  // Fields not set below, such as wProcessorRevision, read as 0.
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = system.nativeArchitecture;
  info->dwPageSize = 0x1000;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
  // The field names the last usable address, so one is taken off the end: an end of 0x7FFF0000
  // gives 0x7FFEFFFF.
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(uintptr_t(winsim::Machine::Current().processes.Self().memory.UserEnd() - 1));
  info->dwActiveProcessorMask = 1;
  info->dwNumberOfProcessors = 1;
  info->dwProcessorType = winsim::kTool64Bit ? 8664 : 586;  // PROCESSOR_AMD_X8664, PROCESSOR_INTEL_PENTIUM
  info->dwAllocationGranularity = 0x10000;
  info->wProcessorLevel = 6;
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64Process) {
  if (!wow64Process) winsim::Unmodeled("IsWow64Process without a place for the answer");
  bool wow64 = winsim::SystemOf(Machine::Current()).wow64;
  if (winsim::kTool64Bit && wow64) winsim::Unmodeled("the 64-bit tool as a WOW64 process");
  // The pseudo-handle is answered from the settings before any handle lookup, so no access rights
  // are checked for it.
  if (process == GetCurrentProcess()) {
    *wow64Process = wow64 ? TRUE : FALSE;
    return TRUE;
  }
  auto named = winsim::ProcessHandleOf(process);
  if (!named) winsim::Unmodeled("IsWow64Process on a handle that names no process");
  // Either of the two query rights is enough; a handle with PROCESS_VM_READ alone is denied.
  if (!(named->access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION)))
    return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  // Checked after the rights, so a handle without them reports access denied even when the process
  // has an error set. The nonzero value itself becomes the last error.
  if (named->process->wow64QueryError) return winsim::Fail(named->process->wow64QueryError, FALSE);
  if (winsim::kTool64Bit) {
    *wow64Process = named->process->kind == winsim::ProcessKind::kWow64 ? TRUE : FALSE;
    return TRUE;
  }
  // Past this line a 64-bit process implies wow64, so the answer below is FALSE for it and follows
  // the machine's setting for the others.
  if (named->process->native64Bit && !wow64) winsim::Unmodeled("a 64-bit process on a machine where the tool is not WOW64");
  // Under WOW64 every 32-bit process is a WOW64 one; on 32-bit Windows none is.
  *wow64Process = wow64 && !named->process->native64Bit ? TRUE : FALSE;
  return TRUE;
}

namespace {
// Present on the systems this tool supports, but found by name: a test may take them away.
template <class Function>
FARPROC Export(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}
winsim::ExportRegistration g_NativeSystemInfoExport(L"kernel32.dll", "GetNativeSystemInfo",
                                                    Export(&GetNativeSystemInfo));
winsim::ExportRegistration g_SystemMetricsExport(L"user32.dll", "GetSystemMetrics", Export(&GetSystemMetrics));
winsim::ExportRegistration g_IsWow64ProcessExport(L"kernel32.dll", "IsWow64Process", Export(&IsWow64Process));
}  // namespace
