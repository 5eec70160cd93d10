// Everything the tool knows of a Windows version, one row apiece: how the
// version record and the system tell it, its version code and log line, and
// where its threads' start frames lie. A version the table does not name
// takes one of its last two rows. Adding a version is adding a row.
#pragma once
#include <cstdint>

#include "platform/win32.h"

// Version codes: family byte, major version byte, a 16-bit sub-number.
const uint32_t kVersionNT351 = 0x10030033;
const uint32_t kVersionNT4 = 0x10040000;
const uint32_t kVersion2000 = 0x10050000;
const uint32_t kVersionXP = 0x10050001;
const uint32_t kVersion2003 = 0x10050002;
const uint32_t kVersionVista = 0x10060000;
const uint32_t kVersionLonghorn = 0x10060001;
const uint32_t kVersion7 = 0x10060002;
const uint32_t kVersion95 = 0x20040000;
const uint32_t kVersion98 = 0x2004000a;
const uint32_t kVersionMe = 0x2004005a;

// Where the system's start frame lies on a thread's stack.
enum class StartFrameKind {
  kFromStackBase,     // at fixed depths below the stack base
  kFromHighestWord,   // one ntdll frame, counted from the highest non-zero word
};

// What tells a row from the one after it, beyond the version numbers.
enum class RowCondition {
  kAlways,
  kServerR2,           // GetSystemMetrics(SM_SERVERR2) is not 0
  kAmd64Workstation,   // a workstation on an AMD64 processor
  kWorkstation,        // product type VER_NT_WORKSTATION
};

struct VersionRow {
  // Which systems the row is for: a platform id (kAnyPlatform for every
  // one), major versions from..to, a minor version (kAnyMinor), a condition.
  DWORD platformId;
  DWORD majorFrom, majorTo;
  DWORD minor;
  RowCondition condition;

  uint32_t code;           // 0 for a version outside the table
  const wchar_t* format;   // the version line (build number, service pack); nullptr for none
  StartFrameKind frames;
  bool probeThread;        // the thread-start reference is read on a probe thread
  // Depths in words below the stack top: the return addresses and the start addresses.
  int32_t processStartReturnDepth;
  int32_t threadStartReturnDepth;
  int32_t threadStartReturnDepthWow64;
  int32_t processStartArgumentDepth;
  int32_t threadStartArgumentDepth;
};

const DWORD kAnyPlatform = 0xFFFFFFFF;
const DWORD kAnyMinor = 0xFFFFFFFF;

// The first row for this system. `productType` is 0 when the version
// record did not give it. The metric and the processor are asked only
// where a row's condition needs them.
const VersionRow& FindVersionRow(DWORD platformId, DWORD major, DWORD minor, BYTE productType);
