// File-system redirection of a 64-bit Windows, as the 32-bit tool meets it.
//
// On a machine whose SystemOf(machine).wow64 is true, a path in the system
// folder (C:\Windows\System32 and below, any letter case: GetSystemDirectoryW
// and %SystemRoot%\System32 name the same folder) that the tool opens or
// queries reaches the same path below C:\Windows\SysWOW64, unless the calling
// thread has turned redirection off with Wow64DisableWow64FsRedirection or
// the path lies in a folder Windows leaves alone (CatRoot, CatRoot2,
// drivers\etc, LogFiles, spool). The state is per thread and starts on.
// Tests place files with the control API (machine.files), which is never
// redirected: put the 64-bit system's file below System32 and the 32-bit
// one below SysWOW64.
//
// On a machine that is not WOW64 both functions are there and fail with
// ERROR_INVALID_FUNCTION, as on 32-bit Vista and 7; taking them away
// (machine.processes.RemoveLibraryFunction(L"kernel32.dll", ...)) stands
// for 32-bit Windows XP.
//
//   winsim::SystemOf(machine).wow64 = true;
//   ... run the tool ...
//   EXPECT_EQ(winsim::RedirectionJournal(machine), (std::vector<std::wstring>{
//       L"Wow64DisableWow64FsRedirection",
//       L"CreateFileW C:\\Windows\\System32\\a.dll",
//       L"Wow64RevertWow64FsRedirection"}));
#pragma once
#include <string>
#include <vector>

namespace winsim {

class Machine;

// In order: every successful Wow64DisableWow64FsRedirection and
// Wow64RevertWow64FsRedirection (by name), and every file or trust call the
// tool made while redirection was off on its thread: "<function> <full
// path>", or the function alone for a call given a handle.
std::vector<std::wstring> RedirectionJournal(Machine& machine);
// Whether redirection is off on the calling thread.
bool RedirectionOffHere(Machine& machine);

// For the simulated functions. The path a call of the tool's reaches for
// `path`: the SysWOW64 path where redirection applies, else `path` itself.
// A call made while redirection is off is journaled.
std::wstring PathForToolCall(const char* function, const std::wstring& path);
// Journals a call given a handle, when redirection is off on this thread.
void NoteToolCall(const char* function);

}  // namespace winsim
