#include "threads/native_calls.h"

#include "threads/remote_layouts.h"

namespace {

FARPROC FindNtdllExport(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? GetProcAddress(ntdll, name) : nullptr;
}

}  // namespace

NtQueryInformationThreadFn FindNtQueryInformationThread() {
  return FunctionFrom<NtQueryInformationThreadFn>(FindNtdllExport("NtQueryInformationThread"));
}

NtQueryInformationProcessFn FindNtQueryInformationProcess() {
  return FunctionFrom<NtQueryInformationProcessFn>(FindNtdllExport("NtQueryInformationProcess"));
}

bool ReadRemote(HANDLE process, uint32_t address, void* buffer, size_t size) {
  SIZE_T read = 0;
  const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
  return ReadProcessMemory(process, at, buffer, size, &read) && read == size;
}

bool QueryStackBase(HANDLE thread, HANDLE process, uint32_t& stackBase) {
  NtQueryInformationThreadFn query = FindNtQueryInformationThread();
  if (!query) return false;
  ThreadBasicInformation32 basic = {};
  if (query(thread, 0, &basic, sizeof basic, nullptr) != 0) return false;
  TebHead32 head = {};
  if (!ReadRemote(process, basic.tebBaseAddress, &head, sizeof head)) return false;
  stackBase = head.stackBase;
  return true;
}
