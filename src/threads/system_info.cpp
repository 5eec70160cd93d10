#include "threads/system_info.h"

#include "log/debug_agent.h"
#include "platform/format.h"
#include "platform/process_wide.h"
#include "platform/wow64.h"

namespace {

platform::ProcessWide<CSystemInfo> g_SystemInfo;

// Windows' sizes of the two version records.
const DWORD kVersionInfoExSize = 284;
const DWORD kVersionInfoSize = 276;
#ifdef _WIN32
static_assert(sizeof(OSVERSIONINFOEXW) == kVersionInfoExSize, "OSVERSIONINFOEXW is 284 bytes");
static_assert(sizeof(OSVERSIONINFOW) == kVersionInfoSize, "OSVERSIONINFOW is 276 bytes");
#endif

}  // namespace

CSystemInfo* CSystemInfo::GetInstance() { return &g_SystemInfo.get(); }

const VersionRow& CSystemInfo::Row() const {
  return versionRow ? *versionRow : FindVersionRow(kAnyPlatform, majorVersion, kAnyMinor, 0);
}

int CSystemInfo::QueryVersion() {
  platformCode = 0;
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = kVersionInfoExSize;
  bool extended = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)) != 0;
  if (!extended) {
    info = OSVERSIONINFOEXW{};
    info.dwOSVersionInfoSize = kVersionInfoSize;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) return 0;
  }

  majorVersion = info.dwMajorVersion;
  minorVersion = info.dwMinorVersion;
  buildNumber = info.dwBuildNumber;
  if (extended) {
    servicePackMajor = info.wServicePackMajor;
    servicePackMinor = info.wServicePackMinor;
  }

  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      platformCode = kPlatformWin32s;
      break;
    case VER_PLATFORM_WIN32_WINDOWS:
      platformCode = kPlatform95;
      break;
    case VER_PLATFORM_WIN32_NT:
      platformCode = kPlatformNT;
      // The record's 128 units need not end in a terminator.
      for (int k = 0; k < 127; ++k) servicePackText[k] = info.szCSDVersion[k];
      servicePackText[127] = 0;
      if (majorVersion == 3 && minorVersion == 51) buildNumber &= 0xFFFF;
      break;
    default:
      break;
  }
  versionRow = &FindVersionRow(info.dwPlatformId, majorVersion, minorVersion, extended ? info.wProductType : 0);
  versionCode = versionRow->code;
  if (versionRow->format)
    platform::FormatWide(versionText, 260, versionRow->format, static_cast<int>(buildNumber), servicePackText);

  CDebugAgent::GetInstance()->Print(0, L"%s\n", versionText);
  return 1;
}

void CSystemInfo::SetStartFrameLayout() {
  HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
  if (!kernel32) return;
  const bool wow64 = platform::ToolRunsUnderWow64();
  FreeLibrary(kernel32);

  const VersionRow& row = Row();
  processStartReturnDepth = row.processStartReturnDepth;
  threadStartReturnDepth = wow64 ? row.threadStartReturnDepthWow64 : row.threadStartReturnDepth;
  processStartArgumentDepth = row.processStartArgumentDepth;
  threadStartArgumentDepth = row.threadStartArgumentDepth;
}
