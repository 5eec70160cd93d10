// The start frames at the top of the tool's own stacks (see system.h).
#include "winsim/core/machine.h"
#include "winsim/system/system.h"

namespace winsim {
namespace {

const uint32_t kNtdllStartOffset = 0x1B9D1;
const uint32_t kProcessStartOffset = 0x17077;
const uint32_t kThreadStartOffset = 0xB713;
// Room below the frame, as a running thread's stack has.
const uint32_t kWordsBelowFrame = 32;

uint32_t InLibrary(Machine& machine, const wchar_t* name, uint32_t offset) {
  const Library* library = machine.processes.FindLibrary(name);
  return library ? library->base + offset : 0;
}

void SetFrameWords(Thread& thread, std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
  if (thread.context.Esp != thread.stackBase) return;  // laid out by a test
  for (const auto& word : words)
    if (word.second == 0) return;
  for (const auto& word : words) thread.SetStackWord(word.first, word.second);
  thread.SetStackWord(kWordsBelowFrame, 0);
}

}  // namespace

uint32_t NtdllStartReturn(Machine& machine) { return InLibrary(machine, L"ntdll.dll", kNtdllStartOffset); }
uint32_t ProcessStartReturn(Machine& machine) { return InLibrary(machine, L"kernel32.dll", kProcessStartOffset); }
uint32_t ThreadStartReturn(Machine& machine) { return InLibrary(machine, L"kernel32.dll", kThreadStartOffset); }

void LayOutStartFrames(Machine& machine) {
  Process& self = machine.processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  Thread& main = *self.threads.front();
  SetFrameWords(main, {{2, main.startAddress}, {9, NtdllStartReturn(machine)}, {15, ProcessStartReturn(machine)}});
  uint32_t threadStart = ThreadStartReturn(machine);
  auto before = self.onThreadCreated;
  self.onThreadCreated = [before, threadStart](Thread& thread) {
    SetFrameWords(thread, {{3, thread.startAddress}, {17, threadStart}, {18, threadStart}});
    if (before) before(thread);
  };
}

}  // namespace winsim
