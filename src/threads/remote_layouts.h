// Records of other processes and of the system in their 32-bit layout,
// whatever the host: the tool is a 32-bit program and reads 32-bit memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// The thread information classes read.
const ULONG kThreadBasicInformation = 0;
const ULONG kThreadWin32StartAddress = 9;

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

// The first two words of a thread information block.
struct TebHead32 {
  uint32_t exceptionList;
  uint32_t stackBase;
};

// The x86 CONTEXT record, 716 bytes; only the stack pointer is read.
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

const uint32_t kContextFull = 0x10007;
// THREAD_ALL_ACCESS as systems before Vista define it, taken on every system.
const DWORD kThreadAllAccessXp = 0x1F03FF;

// Where the command line lies: PEB+0x10 holds the process parameters,
// whose counted string at +0x40 is the command line.
const size_t kPebBytesRead = 472;
const size_t kPebProcessParameters = 0x10;
const size_t kParametersBytesRead = 72;
const size_t kParametersCommandLine = 0x40;

// A 32-bit little-endian word inside bytes read from another process.
inline uint32_t WordAt(const unsigned char* bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
