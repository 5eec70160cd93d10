// The 64-bit tool's machine made Windows XP x64 or Wine's (see system.h).
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"

namespace winsim {

void MakeWindowsXp64(Machine& machine) {
  if (!kTool64Bit) Unmodeled("Windows XP x64 on the 32-bit tool's machine");
  SystemSettings& system = SystemOf(machine);
  system.major = 5;
  system.minor = 2;
  system.build = 3790;
  system.servicePack = L"Service Pack 2";
  system.servicePackMajor = 2;
  system.servicePackMinor = 0;
  // Vista x64 brought these; kernel32's name for the first came with Windows 7.
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "K32EnumProcessModulesEx");
  machine.processes.RemoveLibraryFunction(L"psapi.dll", "EnumProcessModulesEx");
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "Wow64GetThreadContext");
}

void MakeWine64(Machine& machine) {
  if (!kTool64Bit) Unmodeled("64-bit Wine's WOW64 on the 32-bit tool's machine");
  SystemSettings& system = SystemOf(machine);
  system.wow64InformationIsOne = true;
  system.wow64NamesInSystem32 = true;
  system.wow64WithoutNativeSide = true;
}

}  // namespace winsim
