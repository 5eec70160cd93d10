#include "driver/run_id.h"

#include <cstdint>

#include "platform/format.h"
#include "platform/win32.h"

const wchar_t kLauncherRunIdVariable[] = L"KARVELON_LAUNCHER_RUN_ID";

namespace {

// "{" 8-4-4-4-12 "}"
const DWORD kRunIdUnits = 38;

}  // namespace

std::wstring MakeRunId() {
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  unsigned long long ticks = static_cast<unsigned long long>(counter.QuadPart);
  DWORD process = GetCurrentProcessId();
  // Where the system placed this stack differs from start to start.
  unsigned long long place = reinterpret_cast<uintptr_t>(&counter) & 0xFFFFFFFFu;
  wchar_t text[kRunIdUnits + 1];
  platform::FormatWide(text, kRunIdUnits + 1, L"{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(ticks >> 32),
                       static_cast<unsigned>(process >> 16), static_cast<unsigned>(process & 0xFFFF),
                       static_cast<unsigned>(ticks >> 16 & 0xFFFF), (ticks & 0xFFFF) << 32 | place);
  return text;
}

bool HandedRunId(std::wstring& runId) {
  runId.clear();
  wchar_t value[kRunIdUnits + 1] = {};
  // An empty value gives 0 and leaves the last error as it was.
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(kLauncherRunIdVariable, value, kRunIdUnits + 1);
  // Present but longer: started by a launcher still, with no id of ours.
  if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  if (length == kRunIdUnits && value[0] == L'{' && value[kRunIdUnits - 1] == L'}') runId = value;
  return true;
}
