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

bool QueryRemoteRegion(HANDLE process, uint64_t address, RemoteRegion& region) {
  const void* at = nullptr;
  MEMORY_BASIC_INFORMATION answer = {};
  if (!AsPointer(address, at) || VirtualQueryEx(process, at, &answer, sizeof answer) != sizeof answer) return false;
  region.state = answer.State;
  region.type = answer.State == MEM_FREE ? 0 : answer.Type;
  region.allocationBase = answer.State == MEM_FREE ? 0 : reinterpret_cast<uintptr_t>(answer.AllocationBase);
  region.end = reinterpret_cast<uintptr_t>(answer.BaseAddress) + uint64_t{answer.RegionSize};
  return true;
}

std::wstring MappedFileBaseName(HANDLE process, uint64_t address) {
  const void* at = nullptr;
  wchar_t path[260] = {};
  if (!AsPointer(address, at) || !GetMappedFileNameW(process, const_cast<LPVOID>(at), path, 260)) return std::wstring();
  path[259] = 0;
  const wchar_t* slash = nullptr;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\') slash = p;
  return slash ? std::wstring(slash + 1) : std::wstring();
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
