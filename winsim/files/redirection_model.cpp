// Which paths redirection moves, its per-thread state and its journal.
#include <string>

#include "winsim/machine/machine.h"
#include "winsim/core/text.h"
#include "winsim/files/redirection.h"
#include "winsim/files/redirection_state.h"
#include "winsim/processes/libraries.h"
#include "winsim/system/system.h"

namespace winsim {
namespace {

const int kStateKey = 0;

// Folders below the system folder that a 32-bit program shares with the
// 64-bit system, as Windows documents them.
const wchar_t* const kSharedFolders[] = {L"\\catroot", L"\\catroot2", L"\\drivers\\etc", L"\\logfiles", L"\\spool"};

std::wstring Widened(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

bool StartsWithFolder(const std::wstring& folded, const std::wstring& folder) {
  if (folded.compare(0, folder.size(), folder) != 0) return false;
  return folded.size() == folder.size() || folded[folder.size()] == L'\\';
}

// The part of a full path below the system folder ("" for the folder itself,
// else "\..."); false when the path is elsewhere or in a shared folder.
bool RedirectedPart(const std::wstring& fullPath, std::wstring& below) {
  static const std::wstring systemFolder = Folded(kSystemFolder);
  std::wstring folded = Folded(fullPath);
  if (!StartsWithFolder(folded, systemFolder)) return false;
  std::wstring rest = folded.substr(systemFolder.size());
  for (const wchar_t* shared : kSharedFolders)
    if (StartsWithFolder(rest, shared)) return false;
  below = fullPath.substr(systemFolder.size());
  return true;
}

}  // namespace

bool RedirectionState::OffHere() {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = off.find(std::this_thread::get_id());
  return found != off.end() && found->second;
}

bool RedirectionState::SetOffHere(bool turnedOff) {
  std::lock_guard<std::mutex> lock(mutex);
  bool& here = off[std::this_thread::get_id()];
  bool was = here;
  here = turnedOff;
  return was;
}

void RedirectionState::Note(const std::wstring& entry) {
  std::lock_guard<std::mutex> lock(mutex);
  journal.push_back(entry);
}

RedirectionState& RedirectionOf(Machine& machine) { return machine.ProcessSlot<RedirectionState>(&kStateKey); }

std::vector<std::wstring> RedirectionJournal(Machine& machine) {
  RedirectionState& state = RedirectionOf(machine);
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.journal;
}

bool RedirectionOffHere(Machine& machine) { return RedirectionOf(machine).OffHere(); }

std::wstring PathForToolCall(const char* function, const std::wstring& path) {
  Machine& machine = Machine::Current();
  RedirectionState& state = RedirectionOf(machine);
  std::wstring full = machine.files.FullPath(path);
  if (state.OffHere()) {
    state.Note(Widened(function) + L" " + full);
    return path;
  }
  std::wstring below;
  // The system's settings are looked at only for system-folder paths.
  if (!RedirectedPart(full, below) || !SystemOf(machine).wow64) return path;
  return kWow64Folder + below;
}

void NoteToolCall(const char* function) {
  RedirectionState& state = RedirectionOf(Machine::Current());
  if (state.OffHere()) state.Note(Widened(function));
}

}  // namespace winsim
