#include "threads/native_calls.h"

#include "platform/text.h"
#include "threads/remote_layouts.h"

NtQueryInformationThreadFn FindNtQueryInformationThread() {
  return FunctionFrom<NtQueryInformationThreadFn>(platform::FindNtdllFunction("NtQueryInformationThread"));
}

NtQueryInformationProcessFn FindNtQueryInformationProcess() {
  return FunctionFrom<NtQueryInformationProcessFn>(platform::FindNtdllFunction("NtQueryInformationProcess"));
}

bool ReadRemote(HANDLE process, uint32_t address, void* buffer, size_t size) {
  SIZE_T read = 0;
  const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
  return ReadProcessMemory(process, at, buffer, size, &read) && read == size;
}

bool QueryThreadBasic(NtQueryInformationThreadFn query, HANDLE thread, ThreadBasicInformation32& basic) {
  return query && query(thread, kThreadBasicInformation, &basic, sizeof basic, nullptr) == 0;
}

bool QueryStartAddress(NtQueryInformationThreadFn query, HANDLE thread, uint32_t& startAddress) {
  uint32_t start = 0;
  if (!query || query(thread, kThreadWin32StartAddress, &start, sizeof start, nullptr) != 0) return false;
  startAddress = start;
  return true;
}

bool QueryStackBase(NtQueryInformationThreadFn query, HANDLE thread, HANDLE process, uint32_t& stackBase) {
  ThreadBasicInformation32 basic = {};
  if (!QueryThreadBasic(query, thread, basic)) return false;
  TebHead32 head = {};
  if (!ReadRemote(process, basic.tebBaseAddress, &head, sizeof head)) return false;
  stackBase = head.stackBase;
  return true;
}

bool InOwnFileNamed(uint32_t address, std::initializer_list<const wchar_t*> names) {
  wchar_t path[260] = {};
  if (!GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), path, 260))
    return false;
  path[259] = 0;
  const wchar_t* slash = nullptr;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\') slash = p;
  if (!slash) return false;
  for (const wchar_t* name : names)
    if (platform::AsciiEqualNoCase(slash + 1, name)) return true;
  return false;
}
