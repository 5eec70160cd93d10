// Wow64DisableWow64FsRedirection and Wow64RevertWow64FsRedirection, found by
// name in kernel32.dll (registered here, after ntdll.dll and kernel32.dll
// have their places in the catalog, with GetSystemWow64DirectoryW and -A of
// library_search_api.cpp). The model is winsim/files/redirection.h.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection_state.h"
#include "winsim/processes/libraries.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

// The old values a disable hands out, as Windows keeps them: the thread's
// previous setting.
PVOID const kWasOn = nullptr;
PVOID const kWasOff = reinterpret_cast<PVOID>(uintptr_t{1});

}  // namespace

BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue) {
  if (!oldValue) winsim::Unmodeled("Wow64DisableWow64FsRedirection without a place for the old value");
  winsim::Machine& machine = winsim::Machine::Current();
  if (!winsim::SystemOf(machine).wow64) return winsim::Fail(ERROR_INVALID_FUNCTION, FALSE);
  winsim::RedirectionState& state = winsim::RedirectionOf(machine);
  *oldValue = state.SetOffHere(true) ? kWasOff : kWasOn;
  state.Note(L"Wow64DisableWow64FsRedirection");
  return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID oldValue) {
  winsim::Machine& machine = winsim::Machine::Current();
  if (!winsim::SystemOf(machine).wow64) return winsim::Fail(ERROR_INVALID_FUNCTION, FALSE);
  if (oldValue != kWasOn && oldValue != kWasOff)
    winsim::Unmodeled("Wow64RevertWow64FsRedirection with a value no disable handed out");
  winsim::RedirectionState& state = winsim::RedirectionOf(machine);
  state.SetOffHere(oldValue == kWasOff);
  state.Note(L"Wow64RevertWow64FsRedirection");
  return TRUE;
}

namespace {
winsim::ExportRegistration g_DisableExport(L"kernel32.dll", "Wow64DisableWow64FsRedirection",
                                           winsim::AsFarProc(&Wow64DisableWow64FsRedirection));
winsim::ExportRegistration g_RevertExport(L"kernel32.dll", "Wow64RevertWow64FsRedirection",
                                          winsim::AsFarProc(&Wow64RevertWow64FsRedirection));
winsim::ExportRegistration g_Wow64FolderExportW(L"kernel32.dll", "GetSystemWow64DirectoryW",
                                                winsim::AsFarProc(&GetSystemWow64DirectoryW));
winsim::ExportRegistration g_Wow64FolderExportA(L"kernel32.dll", "GetSystemWow64DirectoryA",
                                                winsim::AsFarProc(&GetSystemWow64DirectoryA));
}  // namespace
