// The process status functions as exports of psapi.dll, so the tool finds
// them when it loads the library by path.
#include "winsim/processes/libraries.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

#define WINSIM_EXPORT(function) {L"psapi.dll", #function, AsFarProc(&::function)}
const ExportRegistration kExports[] = {
    WINSIM_EXPORT(EnumProcesses),        WINSIM_EXPORT(EnumProcessModules), WINSIM_EXPORT(GetModuleFileNameExW),
    WINSIM_EXPORT(GetModuleFileNameExA), WINSIM_EXPORT(GetModuleBaseNameW), WINSIM_EXPORT(GetModuleInformation),
    WINSIM_EXPORT(GetMappedFileNameW),
    // For the 64-bit tool's machine only: Windows 7 has it in kernel32 too.
    {L"psapi.dll", "EnumProcessModulesEx", AsFarProc(&::EnumProcessModulesEx), 0, kTool64Bit},
    {L"kernel32.dll", "K32EnumProcessModulesEx", AsFarProc(&::EnumProcessModulesEx), 0, kTool64Bit},
};
#undef WINSIM_EXPORT

}  // namespace
}  // namespace winsim
