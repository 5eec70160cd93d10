#include "platform/wow64.h"

#include "platform/named_function.h"

namespace platform {
namespace {

typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE process, PBOOL wow64);

}  // namespace

bool QueryWow64(HANDLE process, bool* wow64) {
  auto isWow64 = FunctionFrom<IsWow64ProcessFn>(FindKernel32Function("IsWow64Process"));
  BOOL answer = FALSE;
  if (!isWow64 || !isWow64(process, &answer)) return false;
  *wow64 = answer != FALSE;
  return true;
}

bool ToolRunsUnderWow64() {
  bool wow64 = false;
  return QueryWow64(GetCurrentProcess(), &wow64) && wow64;
}

bool IsNative64BitProcess(HANDLE process) {
  if (!ToolRunsUnderWow64()) return false;
  bool wow64 = true;
  return QueryWow64(process, &wow64) && !wow64;
}

}  // namespace platform
