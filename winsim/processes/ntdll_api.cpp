// The ntdll queries the thread scan uses, reachable only through
// GetProcAddress on "ntdll.dll": basic thread information (the TEB address)
// and the Win32 start address of a thread, basic process information (the
// PEB address). Records are written in the tool's own layout: 32-bit for
// the 32-bit tool; 64-bit for the 64-bit tool, which is also given a WOW64
// process's PEB32 by ProcessWow64Information (class 26).
#include <cstring>

#include "winsim/api/ntdll.h"
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

const ULONG kStatusPending = 0x103;  // the exit status of a thread or process still running
// Classes above this are unknown to every system the tool runs on.
const ULONG kHighestThreadClass = 0x28;
const ULONG kHighestProcessClass = 0x40;

// Fields of a record, little-endian as on x86.
void PutWord(PVOID record, size_t offset, uint32_t value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}
void PutQuad(PVOID record, size_t offset, uint64_t value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

// For a handle that names no object of the kind asked for.
NTSTATUS BadHandleStatus(HANDLE handle) {
  if (Machine::Current().handles.Find(HandleValue(handle))) return STATUS_OBJECT_TYPE_MISMATCH;
  return STATUS_INVALID_HANDLE;
}

NTSTATUS WINAPI QueryInformationThread(HANDLE thread, ULONG informationClass, PVOID information, ULONG length,
                                       PULONG returnLength) {
  ULONG wanted = 0;
  if (informationClass == ThreadBasicInformation)
    wanted = kTool64Bit ? THREAD_BASIC_INFORMATION_SIZE_64 : THREAD_BASIC_INFORMATION_SIZE_32;
  else if (informationClass == ThreadQuerySetWin32StartAddress)
    wanted = kTool64Bit ? 8 : 4;
  else if (informationClass > kHighestThreadClass)
    return STATUS_INVALID_INFO_CLASS;
  else
    Unmodeled("NtQueryInformationThread with this information class");
  if (length != wanted) return STATUS_INFO_LENGTH_MISMATCH;
  if (!information) Unmodeled("NtQueryInformationThread without a record");
  auto named = ThreadHandleOf(thread);
  if (!named) return BadHandleStatus(thread);
  DWORD rights = informationClass == ThreadBasicInformation
                     ? THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION
                     : THREAD_QUERY_INFORMATION;
  if (!(named->access & rights)) return STATUS_ACCESS_DENIED;
  const Thread& target = *named->thread;
  uint32_t failure =
      informationClass == ThreadBasicInformation ? target.fails.basicQuery : target.fails.startAddressQuery;
  if (failure) return static_cast<NTSTATUS>(failure);
  const uint32_t exitStatus = target.Ended() ? target.ExitCode() : kStatusPending;
  if (informationClass == ThreadQuerySetWin32StartAddress) {
    if (kTool64Bit)
      PutQuad(information, 0, target.startAddress);
    else
      PutWord(information, 0, static_cast<uint32_t>(target.startAddress));
  } else if (kTool64Bit) {
    std::memset(information, 0, wanted);
    PutWord(information, 0, exitStatus);
    PutQuad(information, 8, target.teb64);  // a WOW64 thread's TEB64: its TEB32 lies at WowTebOffset from it
    PutQuad(information, 16, target.ownerId);
    PutQuad(information, 24, target.id);
    PutQuad(information, 32, 1);  // affinity: the one processor
    PutWord(information, 40, static_cast<uint32_t>(8 + target.Priority()));
    PutWord(information, 44, static_cast<uint32_t>(target.Priority()));
  } else {
    PutWord(information, 0, exitStatus);
    // A 64-bit thread's TEB lies beyond what the 32-bit record holds.
    PutWord(information, 4, named->process->native64Bit ? 0 : static_cast<uint32_t>(target.teb));
    PutWord(information, 8, target.ownerId);  // client id: process, then thread
    PutWord(information, 12, target.id);
    PutWord(information, 16, 1);  // affinity: the one processor
    PutWord(information, 20, static_cast<uint32_t>(8 + target.Priority()));
    PutWord(information, 24, static_cast<uint32_t>(target.Priority()));
  }
  if (returnLength) *returnLength = wanted;
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI QueryInformationProcess(HANDLE process, ULONG informationClass, PVOID information, ULONG length,
                                        PULONG returnLength) {
  if (informationClass > kHighestProcessClass) return STATUS_INVALID_INFO_CLASS;
  const bool wow64Class = kTool64Bit && informationClass == ProcessWow64Information;
  if (informationClass != ProcessBasicInformation && !wow64Class)
    Unmodeled("NtQueryInformationProcess with this information class");
  const ULONG wanted = wow64Class ? 8 : kTool64Bit ? PROCESS_BASIC_INFORMATION_SIZE_64 : PROCESS_BASIC_INFORMATION_SIZE_32;
  if (length != wanted) return STATUS_INFO_LENGTH_MISMATCH;
  if (!information) Unmodeled("NtQueryInformationProcess without a record");
  auto named = ProcessHandleOf(process);
  if (!named) return BadHandleStatus(process);
  if (!(named->access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) return STATUS_ACCESS_DENIED;
  const Process& target = *named->process;
  const uint32_t exitStatus = target.Running() ? kStatusPending : target.ExitCode();
  if (wow64Class) {
    // Windows gives a WOW64 process's PEB32 (0 for a native one); Wine gives 1.
    uint64_t peb32 = target.kind == ProcessKind::kWow64 ? target.peb : 0;
    if (peb32 && SettingsOf(Machine::Current()).wow64InformationIsOne) peb32 = 1;
    PutQuad(information, 0, peb32);
  } else if (kTool64Bit) {
    std::memset(information, 0, wanted);
    PutWord(information, 0, exitStatus);
    PutQuad(information, 8, target.peb64);
    PutQuad(information, 16, 1);  // affinity
    PutWord(information, 24, 8);  // normal base priority
    PutQuad(information, 32, target.id);
    PutQuad(information, 40, target.parentId);
  } else {
    PutWord(information, 0, exitStatus);
    PutWord(information, 4, target.native64Bit ? 0 : static_cast<uint32_t>(target.peb));
    PutWord(information, 8, 1);   // affinity
    PutWord(information, 12, 8);  // normal base priority
    PutWord(information, 16, target.id);
    PutWord(information, 20, target.parentId);
  }
  if (returnLength) *returnLength = wanted;
  return STATUS_SUCCESS;
}

// Nt and Zw names are the same functions in ntdll. The Zw entry of the
// process query is also given an RVA so its bytes can be looked at in images.
const ExportRegistration kExports[] = {
    {L"ntdll.dll", "NtQueryInformationThread", AsFarProc(&QueryInformationThread)},
    {L"ntdll.dll", "ZwQueryInformationThread", AsFarProc(&QueryInformationThread)},
    {L"ntdll.dll", "NtQueryInformationProcess", AsFarProc(&QueryInformationProcess)},
    {L"ntdll.dll", "ZwQueryInformationProcess", nullptr, 0xD7E0},
};

}  // namespace
}  // namespace winsim
