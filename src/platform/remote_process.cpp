#include "platform/remote_process.h"

#include "platform/named_function.h"
#include "platform/process_width.h"

namespace platform {
namespace {

const ULONG kProcessWow64Information = 26;

}  // namespace

bool AsPointer(uint64_t address, const void*& pointer) {
  if (!kBuild64Bit && address > 0xFFFFFFFFu) return false;
  pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
  return true;
}

NtQueryInformationProcessFn FindNtQueryInformationProcess() {
  return FunctionFrom<NtQueryInformationProcessFn>(FindNtdllFunction("NtQueryInformationProcess"));
}

bool ReadRemote(HANDLE process, uint64_t address, void* buffer, size_t size) {
  const void* at = nullptr;
  SIZE_T read = 0;
  return AsPointer(address, at) && ReadProcessMemory(process, at, buffer, size, &read) && read == size;
}

bool QueryWow64Peb(NtQueryInformationProcessFn query, HANDLE process, uint32_t& peb32) {
  // The answer is pointer-sized: 8 bytes in the 64-bit build.
  uint64_t named = 0;
  if (!query || query(process, kProcessWow64Information, &named, sizeof named, nullptr) != 0 || named == 0 ||
      named > 0xFFFFFFFFu)
    return false;
  peb32 = static_cast<uint32_t>(named);
  return true;
}

}  // namespace platform
