#include "threads/native_calls.h"

#include "platform/process_width.h"
#include "platform/remote_process.h"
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
  return InFileNamed(GetCurrentProcess(), address, names);
}

bool InFileNamed(HANDLE process, uint64_t address, std::initializer_list<const wchar_t*> names) {
  std::wstring name = platform::MappedFileBaseName(process, address);
  if (name.empty()) return false;
  for (const wchar_t* wanted : names)
    if (platform::AsciiEqualNoCase(name.c_str(), wanted)) return true;
  return false;
}
