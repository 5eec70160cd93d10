#include "threads/native_calls.h"

#include "platform/process_width.h"
#include "platform/text.h"
#include "threads/remote_layouts.h"

NtQueryInformationThreadFn FindNtQueryInformationThread() {
  return FunctionFrom<NtQueryInformationThreadFn>(platform::FindNtdllFunction("NtQueryInformationThread"));
}

namespace {

template <class Record>
bool QueryBasic(NtQueryInformationThreadFn query, HANDLE thread, ThreadBasics& basics) {
  Record record = {};
  if (!query || query(thread, kThreadBasicInformation, &record, sizeof record, nullptr) != 0) return false;
  basics = {record.tebBaseAddress, record.uniqueProcess};
  return true;
}

}  // namespace

bool QueryThreadBasic(NtQueryInformationThreadFn query, HANDLE thread, ThreadBasics& basics) {
  return platform::kBuild64Bit ? QueryBasic<ThreadBasicInformation64>(query, thread, basics)
                               : QueryBasic<ThreadBasicInformation32>(query, thread, basics);
}

bool QueryStartAddress(NtQueryInformationThreadFn query, HANDLE thread, uint64_t& startAddress) {
  unsigned char start[8] = {};
  const ULONG size = platform::kBuild64Bit ? 8 : 4;
  if (!query || query(thread, kThreadWin32StartAddress, start, size, nullptr) != 0) return false;
  startAddress = WordAt(start, 0, size);
  return true;
}

bool InOwnFileNamed(uint64_t address, std::initializer_list<const wchar_t*> names) {
  const void* at = nullptr;
  if (!platform::AsPointer(address, at)) return false;
  wchar_t path[260] = {};
  if (!GetMappedFileNameW(GetCurrentProcess(), const_cast<LPVOID>(at), path, 260)) return false;
  path[259] = 0;
  const wchar_t* slash = nullptr;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\') slash = p;
  if (!slash) return false;
  for (const wchar_t* name : names)
    if (platform::AsciiEqualNoCase(slash + 1, name)) return true;
  return false;
}
