// The machine's redirection state, shared by the model and its two functions.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace winsim {

class Machine;

struct RedirectionState {
  std::mutex mutex;
  std::map<std::thread::id, bool> off;  // by host thread; absent: on
  std::vector<std::wstring> journal;

  bool OffHere();
  // Sets the calling thread's state; returns whether it was off.
  bool SetOffHere(bool turnedOff);
  void Note(const std::wstring& entry);
};

RedirectionState& RedirectionOf(Machine& machine);

}  // namespace winsim
