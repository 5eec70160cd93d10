// Where the 64-bit build reads the library files of a WOW64 process: its
// paths in the system folder mean the WOW64 system folder, whichever of the
// two names the system reports.
#include <gtest/gtest.h>

#include <string>

#include "hooks/process_modules.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/libraries.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

std::string FileOf(const char* path) {
  char file[MAX_PATH];
  Wow64SystemFolders().FileOf(path, file);
  return file;
}

TEST(Wow64SystemFolders, APathInTheSystemFolderNamesTheFileInTheWow64Folder) {
  winsim::Machine machine;
  winsim::SystemOf(machine).wow64 = true;
  const struct {
    const char* what;
    const char* path;
    const char* file;
  } cases[] = {
      {"Wine's name of a 32-bit library", "C:\\windows\\system32\\ws2_32.dll", "C:\\WINDOWS\\SysWOW64\\ws2_32.dll"},
      {"a file below the system folder", "C:\\WINDOWS\\SYSTEM32\\wbem\\x.dll", "C:\\WINDOWS\\SysWOW64\\wbem\\x.dll"},
      {"Windows' own name of it", "C:\\Windows\\SysWOW64\\ws2_32.dll", "C:\\Windows\\SysWOW64\\ws2_32.dll"},
      {"another folder", "C:\\test\\ws2_32.dll", "C:\\test\\ws2_32.dll"},
      {"a folder whose name begins as the system's", "C:\\WINDOWS\\system32x\\a.dll", "C:\\WINDOWS\\system32x\\a.dll"},
      {"the system folder itself", "C:\\WINDOWS\\system32", "C:\\WINDOWS\\system32"},
      {"no path", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileOf(c.path), c.file) << c.what;
}

TEST(Wow64SystemFolders, WithoutAWow64FolderEveryPathStaysAsReported) {
  winsim::Machine machine;  // 32-bit Windows: GetSystemWow64DirectoryW fails there
  EXPECT_EQ(FileOf("C:\\windows\\system32\\ws2_32.dll"), "C:\\windows\\system32\\ws2_32.dll");
}

}  // namespace
