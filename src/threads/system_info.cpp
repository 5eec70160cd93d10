#include "threads/system_info.h"

#include "log/debug_agent.h"
#include "platform/format.h"
#include "platform/process_wide.h"
#include "platform/text.h"
#include "platform/wow64.h"
#include "threads/native_calls.h"

namespace {

platform::ProcessWide<CSystemInfo> g_SystemInfo;

// Windows' sizes of the two version records.
const DWORD kVersionInfoExSize = 284;
const DWORD kVersionInfoSize = 276;
#ifdef _WIN32
static_assert(sizeof(OSVERSIONINFOEXW) == kVersionInfoExSize, "OSVERSIONINFOEXW is 284 bytes");
static_assert(sizeof(OSVERSIONINFOW) == kVersionInfoSize, "OSVERSIONINFOW is 276 bytes");
#endif

typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO info);

// PROCESSOR_ARCHITECTURE_INTEL when the system cannot say.
WORD NativeArchitecture() {
  auto query = FunctionFrom<GetNativeSystemInfoFn>(platform::FindKernel32Function("GetNativeSystemInfo"));
  if (!query) return 0;
  SYSTEM_INFO info = {};
  query(&info);
  return info.wProcessorArchitecture;
}

struct VersionRow {
  DWORD major, minor;
  uint32_t code;
  const wchar_t* format;
};

// The NT line by major and minor version; 5.2 and 6.0 are decided apart.
const VersionRow kNtRows[] = {
    {3, 51, kVersionNT351, L"Windows NT 3.51(Build %d: %s)\n"},
    {4, 0, kVersionNT4, L"Windows NT 4.0(Build %d: %s)\n"},
    {5, 0, kVersion2000, L"Windows 2000(Build %d: %s)\n"},
    {5, 1, kVersionXP, L"Windows XP(Build %d: %s)\n"},
    {6, 1, kVersion7, L"Windows 7(Build %d: %s)\n"},
};

const wchar_t kXpFormat[] = L"Windows XP(Build %d: %s)\n";
const wchar_t k2003R2Format[] = L"Windows 2003 Server \"R2\"(Build %d: %s)\n";
const wchar_t k2003Format[] = L"Windows 2003 Server(Build %d: %s)\n";
const wchar_t kVistaFormat[] = L"Windows Vista(Build %d: %s)\n";
const wchar_t kLonghornFormat[] = L"Windows Longhorn(Build %d: %s)\n";

// The code and text format of an NT version; no format for one outside the table.
const wchar_t* ChooseNtVersion(DWORD major, DWORD minor, BYTE productType, uint32_t& code) {
  if (major == 5 && minor == 2) {
    if (GetSystemMetrics(SM_SERVERR2) != 0) {
      code = kVersion2003;
      return k2003R2Format;
    }
    if (productType == VER_NT_WORKSTATION && NativeArchitecture() == PROCESSOR_ARCHITECTURE_AMD64) {
      code = kVersionXP;
      return kXpFormat;
    }
    code = kVersion2003;
    return k2003Format;
  }
  if (major == 6 && minor == 0) {
    code = productType == VER_NT_WORKSTATION ? kVersionVista : kVersionLonghorn;
    return productType == VER_NT_WORKSTATION ? kVistaFormat : kLonghornFormat;
  }
  for (const auto& row : kNtRows)
    if (row.major == major && row.minor == minor) {
      code = row.code;
      return row.format;
    }
  return nullptr;
}

}  // namespace

CSystemInfo* CSystemInfo::GetInstance() { return &g_SystemInfo.get(); }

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
      if (majorVersion == 4) {
        if (minorVersion == 0) versionCode = kVersion95;
        if (minorVersion == 10) versionCode = kVersion98;
        if (minorVersion == 90) versionCode = kVersionMe;
      }
      break;
    case VER_PLATFORM_WIN32_NT: {
      platformCode = kPlatformNT;
      // The record's 128 units need not end in a terminator.
      for (int k = 0; k < 127; ++k) servicePackText[k] = info.szCSDVersion[k];
      servicePackText[127] = 0;
      if (majorVersion == 3 && minorVersion == 51) buildNumber &= 0xFFFF;
      uint32_t code = 0;
      const wchar_t* format = ChooseNtVersion(majorVersion, minorVersion, extended ? info.wProductType : 0, code);
      if (format) {
        versionCode = code;
        platform::FormatWide(versionText, 260, format, static_cast<int>(buildNumber), servicePackText);
      }
      break;
    }
    default:
      break;
  }

  CDebugAgent::GetInstance()->Print(0, L"%s\n", versionText);
  return 1;
}

void CSystemInfo::SetStartFrameLayout() {
  HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
  if (!kernel32) return;
  const bool wow64 = platform::ToolRunsUnderWow64();
  FreeLibrary(kernel32);

  if (HasNtdllStartFrame()) {
    processStartReturnDepth = 7;
    threadStartReturnDepth = 8;
    processStartArgumentDepth = 0;
    threadStartArgumentDepth = 1;
    return;
  }
  processStartReturnDepth = 15;
  threadStartReturnDepth = versionCode == kVersion2003 || wow64 ? 17 : 18;
  processStartArgumentDepth = 2;
  threadStartArgumentDepth = 3;
}
