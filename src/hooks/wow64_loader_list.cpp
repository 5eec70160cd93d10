// The 32-bit modules of a WOW64 process as its own 32-bit loader records
// them, for a 64-bit Windows without a call that lists them (Windows XP
// x64 and Server 2003 x64 lack EnumProcessModulesEx).
#include <vector>

#include "hooks/process_modules.h"
#include "platform/loader_list.h"

bool ListWow64LoaderModules(HANDLE process, size_t most, std::vector<ListedModule>& modules) {
  std::vector<platform::LoaderModule> walked;
  if (!platform::WalkLoaderList(process, platform::ProcessWidth::k32Bit, most, walked)) return false;
  std::vector<ListedModule> found(walked.size(), ListedModule{});
  for (size_t k = 0; k < walked.size(); ++k) {
    found[k].base = walked[k].base;
    // An unreadable path leaves the module unnamed.
    NameModule(walked[k].path.c_str(), walked[k].named ? walked[k].path.size() : 0, found[k]);
  }
  modules.swap(found);
  return true;
}
