#include "platform/named_function.h"

namespace platform {
namespace {

FARPROC FindIn(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace

FARPROC FindKernel32Function(const char* name) { return FindIn(L"kernel32.dll", name); }
FARPROC FindNtdllFunction(const char* name) { return FindIn(L"ntdll.dll", name); }

}  // namespace platform
