// The 32-bit modules of a WOW64 process as its own 32-bit loader records
// them, for a 64-bit Windows without a call that lists them (Windows XP
// x64 and Server 2003 x64 lack EnumProcessModulesEx).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hooks/process_modules.h"
#include "platform/remote_process.h"

namespace {

// The records' 32-bit layout: PEB.Ldr, PEB_LDR_DATA.InMemoryOrderModuleList,
// and in an LDR_DATA_TABLE_ENTRY its InMemoryOrderLinks, DllBase and
// FullDllName (a counted string: bytes u16, room u16, text address u32).
const uint32_t kPebLdr = 0x0C;
const uint32_t kLdrInMemoryOrderList = 0x14;
const uint32_t kEntryInMemoryOrderLinks = 0x08;
struct EntryFromLinks32 {  // an entry read from its InMemoryOrderLinks on
  uint32_t flink;
  uint32_t blink;
  uint32_t reserved[2];
  uint32_t dllBase;
  uint32_t entryPoint;
  uint32_t sizeOfImage;
  uint16_t fullNameBytes;
  uint16_t fullNameRoom;
  uint32_t fullNameText;
};
static_assert(offsetof(EntryFromLinks32, dllBase) == 0x18 - kEntryInMemoryOrderLinks, "DllBase lies at 0x18");
static_assert(offsetof(EntryFromLinks32, fullNameBytes) == 0x24 - kEntryInMemoryOrderLinks,
              "FullDllName lies at 0x24");

// Names `module` from the entry's path (NameModule); unnamed when the text cannot be read.
void ReadPath(HANDLE process, const EntryFromLinks32& entry, ListedModule& module) {
  const size_t units = entry.fullNameBytes / 2 < MAX_PATH - 1 ? entry.fullNameBytes / 2 : MAX_PATH - 1;
  unsigned char bytes[2 * MAX_PATH];
  if (units == 0 || entry.fullNameText == 0 || !platform::ReadRemote(process, entry.fullNameText, bytes, 2 * units)) {
    NameModule(L"", 0, module);
    return;
  }
  wchar_t wide[MAX_PATH];
  for (size_t k = 0; k < units; ++k) wide[k] = static_cast<wchar_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  NameModule(wide, units, module);
}

}  // namespace

bool ListWow64LoaderModules(HANDLE process, size_t most, std::vector<ListedModule>& modules) {
  uint32_t peb32 = 0;
  uint32_t ldr = 0;
  if (!platform::QueryWow64Peb(platform::FindNtQueryInformationProcess(), process, peb32) ||
      !platform::ReadRemote(process, uint64_t{peb32} + kPebLdr, &ldr, sizeof ldr) || ldr == 0)
    return false;
  const uint64_t head = uint64_t{ldr} + kLdrInMemoryOrderList;
  uint32_t link = 0;
  if (!platform::ReadRemote(process, head, &link, sizeof link)) return false;
  std::vector<ListedModule> found;
  // A list that never comes back to its head (damaged, or made to loop)
  // ends after as many modules as the check searches.
  while (link != head && found.size() < most) {
    EntryFromLinks32 entry = {};
    // A list that cannot be followed to its end is no list: a module missed
    // is a module not checked.
    if (!platform::ReadRemote(process, link, &entry, sizeof entry)) return false;
    found.emplace_back();
    ListedModule& module = found.back();
    module.base = entry.dllBase;
    ReadPath(process, entry, module);
    link = entry.flink;
  }
  modules.swap(found);
  return true;
}
