#include "threads/version_table.h"

#include "platform/named_function.h"

namespace {

using Frames = StartFrameKind;
using When = RowCondition;
const DWORD kNt = VER_PLATFORM_WIN32_NT;
const DWORD k95 = VER_PLATFORM_WIN32_WINDOWS;
const DWORD kNoHigherMajor = 0xFFFFFFFF;

// Older systems start a thread through kernel32: its frame lies at the stack
// base (17 words deep under WOW64 and on 2003). Vista to 7 go through one
// ntdll frame at the top of the used stack.
const VersionRow kVersionRows[] = {
    {kNt, 3, 3, 51, When::kAlways, kVersionNT351, L"Windows NT 3.51(Build %d: %s)\n", Frames::kFromStackBase, true,
     15, 18, 17, 2, 3},
    {kNt, 4, 4, 0, When::kAlways, kVersionNT4, L"Windows NT 4.0(Build %d: %s)\n", Frames::kFromStackBase, true,
     15, 18, 17, 2, 3},
    {kNt, 5, 5, 0, When::kAlways, kVersion2000, L"Windows 2000(Build %d: %s)\n", Frames::kFromStackBase, true,
     15, 18, 17, 2, 3},
    {kNt, 5, 5, 1, When::kAlways, kVersionXP, L"Windows XP(Build %d: %s)\n", Frames::kFromStackBase, true,
     15, 18, 17, 2, 3},
    {kNt, 5, 5, 2, When::kServerR2, kVersion2003, L"Windows 2003 Server \"R2\"(Build %d: %s)\n",
     Frames::kFromStackBase, true, 15, 17, 17, 2, 3},
    // XP x64 reports 5.2, as a workstation on an AMD64 processor.
    {kNt, 5, 5, 2, When::kAmd64Workstation, kVersionXP, L"Windows XP(Build %d: %s)\n", Frames::kFromStackBase, true,
     15, 18, 17, 2, 3},
    {kNt, 5, 5, 2, When::kAlways, kVersion2003, L"Windows 2003 Server(Build %d: %s)\n", Frames::kFromStackBase, true,
     15, 17, 17, 2, 3},
    {kNt, 6, 6, 0, When::kWorkstation, kVersionVista, L"Windows Vista(Build %d: %s)\n", Frames::kFromHighestWord,
     false, 7, 8, 8, 0, 1},
    {kNt, 6, 6, 0, When::kAlways, kVersionLonghorn, L"Windows Longhorn(Build %d: %s)\n", Frames::kFromHighestWord,
     false, 7, 8, 8, 0, 1},
    {kNt, 6, 6, 1, When::kAlways, kVersion7, L"Windows 7(Build %d: %s)\n", Frames::kFromHighestWord, false,
     7, 8, 8, 0, 1},
    {k95, 4, 4, 0, When::kAlways, kVersion95, nullptr, Frames::kFromStackBase, true, 15, 18, 17, 2, 3},
    {k95, 4, 4, 10, When::kAlways, kVersion98, nullptr, Frames::kFromStackBase, true, 15, 18, 17, 2, 3},
    {k95, 4, 4, 90, When::kAlways, kVersionMe, nullptr, Frames::kFromStackBase, true, 15, 18, 17, 2, 3},
    // Versions outside the table: the older systems' depths; a probe thread
    // only where the major version is below Vista's.
    {kAnyPlatform, 0, 5, kAnyMinor, When::kAlways, 0, nullptr, Frames::kFromStackBase, true, 15, 18, 17, 2, 3},
    {kAnyPlatform, 6, kNoHigherMajor, kAnyMinor, When::kAlways, 0, nullptr, Frames::kFromStackBase, false,
     15, 18, 17, 2, 3},
};

typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO info);

// PROCESSOR_ARCHITECTURE_INTEL when the system cannot say.
WORD NativeArchitecture() {
  auto query = platform::FunctionFrom<GetNativeSystemInfoFn>(platform::FindKernel32Function("GetNativeSystemInfo"));
  if (!query) return PROCESSOR_ARCHITECTURE_INTEL;
  SYSTEM_INFO info = {};
  query(&info);
  return info.wProcessorArchitecture;
}

bool Holds(RowCondition condition, BYTE productType) {
  switch (condition) {
    case When::kAlways:
      return true;
    case When::kServerR2:
      return GetSystemMetrics(SM_SERVERR2) != 0;
    case When::kAmd64Workstation:
      return productType == VER_NT_WORKSTATION && NativeArchitecture() == PROCESSOR_ARCHITECTURE_AMD64;
    case When::kWorkstation:
      return productType == VER_NT_WORKSTATION;
  }
  return false;
}

}  // namespace

const VersionRow& FindVersionRow(DWORD platformId, DWORD major, DWORD minor, BYTE productType) {
  for (const VersionRow& row : kVersionRows) {
    if (row.platformId != kAnyPlatform && row.platformId != platformId) continue;
    if (major < row.majorFrom || major > row.majorTo) continue;
    if (row.minor != kAnyMinor && row.minor != minor) continue;
    if (Holds(row.condition, productType)) return row;
  }
  return kVersionRows[sizeof kVersionRows / sizeof kVersionRows[0] - 1];  // not reached: the last rows take all
}
