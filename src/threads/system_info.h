// What the tool knows of the running Windows: its version, and where the
// system's thread-start frames lie on a stack.
#pragma once
#include <cstdint>

#include "platform/win32.h"
#include "threads/version_table.h"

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
  // Sets the four depths from the version's row and the WOW64 state.
  void SetStartFrameLayout();

  // The version table's row for this system: the one QueryVersion found,
  // or before it (or when it failed) the row for a version outside the table.
  const VersionRow& Row() const;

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
  const VersionRow* versionRow;
};
