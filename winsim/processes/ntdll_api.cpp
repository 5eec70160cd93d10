// The ntdll queries the thread scan uses, reachable only through
// GetProcAddress on "ntdll.dll": basic thread information (the TEB address)
// and the Win32 start address of a thread, basic process information (the
// PEB address). Records are written in their 32-bit layout.
#include <cstring>

#include "winsim/api/ntdll.h"
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

const ULONG kStatusPending = 0x103;  // the exit status of a thread or process still running
// Classes above this are unknown to every system the tool runs on.
const ULONG kHighestThreadClass = 0x28;
const ULONG kHighestProcessClass = 0x40;

void PutWord(PVOID record, size_t offset, uint32_t value) {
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
    wanted = THREAD_BASIC_INFORMATION_SIZE_32;
  else if (informationClass == ThreadQuerySetWin32StartAddress)
    wanted = 4;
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
  if (informationClass == ThreadQuerySetWin32StartAddress) {
    PutWord(information, 0, target.startAddress);
  } else {
    PutWord(information, 0, target.Ended() ? target.ExitCode() : kStatusPending);
    // A 64-bit thread's TEB lies beyond what the 32-bit record holds.
    PutWord(information, 4, named->process->native64Bit ? 0 : target.teb);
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
  if (informationClass != ProcessBasicInformation) Unmodeled("NtQueryInformationProcess with this information class");
  if (length != PROCESS_BASIC_INFORMATION_SIZE_32) return STATUS_INFO_LENGTH_MISMATCH;
  if (!information) Unmodeled("NtQueryInformationProcess without a record");
  auto named = ProcessHandleOf(process);
  if (!named) return BadHandleStatus(process);
  if (!(named->access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) return STATUS_ACCESS_DENIED;
  const Process& target = *named->process;
  PutWord(information, 0, target.Running() ? kStatusPending : target.ExitCode());
  PutWord(information, 4, target.native64Bit ? 0 : target.peb);
  PutWord(information, 8, 1);   // affinity
  PutWord(information, 12, 8);  // normal base priority
  PutWord(information, 16, target.id);
  PutWord(information, 20, target.parentId);
  if (returnLength) *returnLength = PROCESS_BASIC_INFORMATION_SIZE_32;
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
