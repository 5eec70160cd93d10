// Records of other processes and of the system, with fixed-width fields,
// in the 32-bit layout and in the 64-bit one, whatever the host. Which one
// a process has is decided by its width (threads/process_view.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// The thread information classes read.
const ULONG kThreadBasicInformation = 0;
const ULONG kThreadWin32StartAddress = 9;
// The process information classes read.
const ULONG kProcessBasicInformation = 0;

// ThreadBasicInformation (class 0), 28 bytes.
struct ThreadBasicInformation32 {
  uint32_t exitStatus;
  uint32_t tebBaseAddress;
  uint32_t uniqueProcess;
  uint32_t uniqueThread;
  uint32_t affinityMask;
  int32_t priority;
  int32_t basePriority;
};
static_assert(sizeof(ThreadBasicInformation32) == 28, "THREAD_BASIC_INFORMATION is 28 bytes");

// ThreadBasicInformation (class 0) as a 64-bit ntdll gives it, 48 bytes.
struct ThreadBasicInformation64 {
  uint32_t exitStatus;
  uint32_t padding;
  uint64_t tebBaseAddress;
  uint64_t uniqueProcess;
  uint64_t uniqueThread;
  uint64_t affinityMask;
  int32_t priority;
  int32_t basePriority;
};
static_assert(sizeof(ThreadBasicInformation64) == 48, "THREAD_BASIC_INFORMATION is 48 bytes in 64 bits");
static_assert(offsetof(ThreadBasicInformation64, tebBaseAddress) == 8, "TebBaseAddress lies at 8");
static_assert(offsetof(ThreadBasicInformation64, uniqueProcess) == 16, "ClientId.UniqueProcess lies at 16");

// ProcessBasicInformation (class 0), 24 bytes.
struct ProcessBasicInformation32 {
  uint32_t exitStatus;
  uint32_t pebBaseAddress;
  uint32_t affinityMask;
  int32_t basePriority;
  uint32_t uniqueProcessId;
  uint32_t inheritedFromUniqueProcessId;
};
static_assert(sizeof(ProcessBasicInformation32) == 24, "PROCESS_BASIC_INFORMATION is 24 bytes");

// ProcessBasicInformation (class 0) in 64 bits, 48 bytes.
struct ProcessBasicInformation64 {
  uint32_t exitStatus;
  uint32_t padding;
  uint64_t pebBaseAddress;
  uint64_t affinityMask;
  int32_t basePriority;
  uint32_t padding2;
  uint64_t uniqueProcessId;
  uint64_t inheritedFromUniqueProcessId;
};
static_assert(sizeof(ProcessBasicInformation64) == 48, "PROCESS_BASIC_INFORMATION is 48 bytes in 64 bits");
static_assert(offsetof(ProcessBasicInformation64, pebBaseAddress) == 8, "PebBaseAddress lies at 8");

// The first words of a 32-bit thread information block, up to its Self
// pointer, which holds the block's own address.
struct TebHead32 {
  uint32_t exceptionList;
  uint32_t stackBase;
  uint32_t stackLimit;
  uint32_t subSystemTib;
  uint32_t fiberData;
  uint32_t arbitraryUserPointer;
  uint32_t self;
};
static_assert(offsetof(TebHead32, self) == 0x18, "NT_TIB.Self lies at 0x18");

// The 64-bit thread information block: StackBase at 8; since Windows 10
// WowTebOffset at 0x180C names where a WOW64 thread's 32-bit block lies.
const size_t kTeb64StackBase = 0x08;
const size_t kTeb64WowTebOffset = 0x180C;
// Where the 32-bit block lies when WowTebOffset is 0 (Windows 7 and earlier).
const uint32_t kTeb32AfterTeb64 = 0x2000;
// The 32-bit block's ProcessEnvironmentBlock.
const size_t kTeb32Peb = 0x30;

// The x86 CONTEXT record, 716 bytes (WOW64_CONTEXT has the same layout);
// only the stack pointer is read.
struct ThreadContext32 {
  uint32_t contextFlags;
  uint32_t debugRegisters[6];
  uint8_t floatSave[112];
  uint32_t segGs, segFs, segEs, segDs;
  uint32_t edi, esi, ebx, edx, ecx, eax;
  uint32_t ebp, eip, segCs, eFlags, esp, segSs;
  uint8_t extendedRegisters[512];
};
static_assert(sizeof(ThreadContext32) == 716, "CONTEXT is 716 bytes");
static_assert(offsetof(ThreadContext32, esp) == 0xC4, "Esp lies at 0xC4");

// The x64 CONTEXT record, 1232 bytes, which GetThreadContext wants 16-byte
// aligned; only the stack pointer is read.
struct alignas(16) ThreadContext64 {
  uint64_t homes[6];
  uint32_t contextFlags;
  uint32_t mxCsr;
  uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
  uint32_t eFlags;
  uint64_t debugRegisters[6];
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15, rip;
  uint8_t floatAndVectorState[1232 - 0x100];
};
static_assert(sizeof(ThreadContext64) == 1232, "CONTEXT is 1232 bytes in 64 bits");
static_assert(offsetof(ThreadContext64, contextFlags) == 0x30, "ContextFlags lies at 0x30");
static_assert(offsetof(ThreadContext64, rsp) == 0x98, "Rsp lies at 0x98");

const uint32_t kContextFull = 0x10007;           // CONTEXT_i386 | control, integer, segments
const uint32_t kContext64Full = 0x10000B;        // CONTEXT_AMD64 | control, integer, floating point
// THREAD_ALL_ACCESS as systems before Vista define it, taken on every system.
const DWORD kThreadAllAccessXp = 0x1F03FF;

// Where the command line lies: the PEB names the process parameters, whose
// counted string (length u16, then after padding the text's address) is
// the command line. The 32-bit PEB is read as far as systems have always
// read it, the 64-bit one as far as its parameters field.
struct CommandLineLayout {
  size_t pebBytesRead;
  size_t pebProcessParameters;
  size_t parametersBytesRead;
  size_t parametersCommandLine;
  size_t textAddressOffset;  // within the counted string
  size_t pointerBytes;
};
constexpr CommandLineLayout kCommandLine32 = {472, 0x10, 72, 0x40, 4, 4};
constexpr CommandLineLayout kCommandLine64 = {0x28, 0x20, 0x80, 0x70, 8, 8};
// Room for either layout's reads.
constexpr size_t kPebRoom = kCommandLine32.pebBytesRead;
constexpr size_t kParametersRoom = kCommandLine64.parametersBytesRead;
static_assert(kPebRoom >= kCommandLine64.pebBytesRead && kParametersRoom >= kCommandLine32.parametersBytesRead,
              "the rooms hold both layouts' reads");

// A little-endian word of `bytes` (4 or 8) inside bytes read from another process.
inline uint64_t WordAt(const unsigned char* bytes, size_t offset, size_t width = 4) {
  uint64_t value = 0;
  for (size_t k = width; k-- > 0;) value = value << 8 | bytes[offset + k];
  return value;
}
