// Machines made other systems than the default one (see system.h).
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"

namespace winsim {
namespace {

// Sets the version and service pack fields only; settings such as the platform, product type and
// suite mask keep the values they had.
void SetVersion(SystemSettings& system, uint32_t major, uint32_t minor, uint32_t build, const wchar_t* servicePack,
                uint16_t servicePackMajor) {
  system.major = major;
  system.minor = minor;
  system.build = build;
  system.servicePack = servicePack;
  system.servicePackMajor = servicePackMajor;
  system.servicePackMinor = 0;
}

}  // namespace

void MakeWindows10(Machine& machine) {
  // SystemOf has laid out the start frames by the time UseStartFrames runs, since it is evaluated
  // for this call first.
  SetVersion(SystemOf(machine), 10, 0, 19045, L"", 0);
  UseStartFrames(machine, StartFrames::kWindows10);
}

void MakeWindowsXp64(Machine& machine) {
  if (!kTool64Bit) Unmodeled("Windows XP x64 on the 32-bit tool's machine");
  // With a major version of 5, BeforeVista is true for this machine.
  SetVersion(SystemOf(machine), 5, 2, 3790, L"Service Pack 2", 2);
  // Vista x64 brought these; kernel32's name for the first came with Windows 7.
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "K32EnumProcessModulesEx");
  machine.processes.RemoveLibraryFunction(L"psapi.dll", "EnumProcessModulesEx");
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "Wow64GetThreadContext");
}

void MakeWine64(Machine& machine) {
  if (!kTool64Bit) Unmodeled("64-bit Wine's WOW64 on the 32-bit tool's machine");
  // The version fields are not touched, so the machine goes on reporting the Windows version it
  // had before; the three flags below are all that changes.
  SystemSettings& system = SystemOf(machine);
  system.wow64InformationIsOne = true;
  system.wow64NamesInSystem32 = true;
  system.wow64WithoutNativeSide = true;
}

}  // namespace winsim
