// Functions that not every supported Windows exports, found by name in a
// library every process has from its start.
#pragma once
#include "platform/win32.h"

namespace platform {

// A function found by name, as the type it has.
template <class Function>
Function FunctionFrom(FARPROC found) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The export `name` of kernel32.dll or ntdll.dll; nullptr when absent.
FARPROC FindKernel32Function(const char* name);
FARPROC FindNtdllFunction(const char* name);

}  // namespace platform
