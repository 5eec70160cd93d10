#include "platform/process_width.h"

#include "platform/named_function.h"
#include "platform/wow64.h"

namespace platform {
namespace {

typedef BOOL(WINAPI* EnumProcessModulesExFn)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed,
                                             DWORD filter);
const DWORD kListModules32Bit = 0x01;

EnumProcessModulesExFn FindEnumProcessModulesEx() {
  // Windows 7 keeps it in kernel32 as well; Vista only in psapi.dll, which
  // the tool has loaded from the system folder by then.
  if (FARPROC found = FindKernel32Function("K32EnumProcessModulesEx"))
    return FunctionFrom<EnumProcessModulesExFn>(found);
  HMODULE psapi = GetModuleHandleW(L"psapi.dll");
  return psapi ? FunctionFrom<EnumProcessModulesExFn>(GetProcAddress(psapi, "EnumProcessModulesEx")) : nullptr;
}

}  // namespace

ProcessWidth WidthOfProcess(HANDLE process) {
  if (!kBuild64Bit) return IsNative64BitProcess(process) ? ProcessWidth::k64Bit : ProcessWidth::k32Bit;
  bool wow64 = false;
  if (!QueryWow64(process, &wow64)) return ProcessWidth::kUnknown;
  return wow64 ? ProcessWidth::k32Bit : ProcessWidth::k64Bit;
}

BOOL EnumModulesOfWidth(HANDLE process, ProcessWidth width, HMODULE* modules, DWORD bytes, DWORD* needed) {
  if (!ReadThroughWow64(width)) return EnumProcessModules(process, modules, bytes, needed);
  EnumProcessModulesExFn enumerate = FindEnumProcessModulesEx();
  if (!enumerate) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return enumerate(process, modules, bytes, needed, kListModules32Bit);
}

}  // namespace platform
