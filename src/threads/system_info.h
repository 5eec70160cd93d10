// What the tool knows of the running Windows: its version, and where the
// system's thread-start frames lie on a stack.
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

const uint32_t kPlatformNT = 0x10000001;
const uint32_t kPlatform95 = 0x10000002;
const uint32_t kPlatformWin32s = 0x10000003;

class CSystemInfo {
 public:
  // The one record, zero-filled on first use.
  static CSystemInfo* GetInstance();

  // Fills the version fields and logs the version line; 0 when the system
  // refused both version records.
  int QueryVersion();
  // Sets the four depths from the version code and the WOW64 state.
  void SetStartFrameLayout();

  // Vista, Longhorn and Windows 7 start threads through one ntdll frame.
  bool HasNtdllStartFrame() const {
    return versionCode == kVersionVista || versionCode == kVersionLonghorn || versionCode == kVersion7;
  }

  uint32_t processStartReference;
  uint32_t threadStartReference;
  int32_t processStartReturnDepth;
  int32_t threadStartReturnDepth;
  int32_t processStartArgumentDepth;
  int32_t threadStartArgumentDepth;
  wchar_t versionText[260];
  wchar_t servicePackText[128];
  uint32_t platformCode;
  uint32_t versionCode;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint16_t servicePackMajor;
  uint16_t servicePackMinor;
};
