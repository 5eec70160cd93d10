// The start frames at the top of the tool's own stacks (see system.h).
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"

namespace winsim {
namespace {

const uint32_t kNtdllStartOffset = 0x1B9D1;
const uint32_t kProcessStartOffset = 0x17077;
const uint32_t kThreadStartOffset = 0xB713;
const uint32_t kWineStartOffset = 0x3A4C2;
const uint32_t kWineOtherOffset = 0x2B0E0;
const uint32_t kWindows10StartOffset = 0x6F1B4;
// Room below the frame, as a running thread's stack has.
const uint32_t kWordsBelowFrame = 32;

uint32_t InLibrary(Machine& machine, const wchar_t* name, uint32_t offset) {
  const Library* library = machine.processes.FindLibrary(name);
  return library ? library->base + offset : 0;
}

using Words = std::initializer_list<std::pair<uint32_t, uint32_t>>;

void SetFrameWords(Thread& thread, Words words) {
  if (thread.context.Esp != thread.stackBase) return;  // laid out by a test
  for (const auto& word : words)
    if (word.second == 0) return;
  for (const auto& word : words) thread.SetStackWord(word.first, word.second);
  thread.SetStackWord(kWordsBelowFrame, 0);
}

// The words of a frame that a layout of one system writes; the others are 0.
void WriteFrame(Thread& thread, Words words) {
  for (uint32_t depth = 1; depth <= kWordsBelowFrame; ++depth) thread.SetStackWord(depth, 0);
  for (const auto& word : words) thread.SetStackWord(word.first, word.second);
}

}  // namespace

uint32_t NtdllStartReturn(Machine& machine) { return InLibrary(machine, L"ntdll.dll", kNtdllStartOffset); }
uint32_t ProcessStartReturn(Machine& machine) { return InLibrary(machine, L"kernel32.dll", kProcessStartOffset); }
uint32_t ThreadStartReturn(Machine& machine) { return InLibrary(machine, L"kernel32.dll", kThreadStartOffset); }

uint32_t StartFrameReturn(Machine& machine, StartFrames frames) {
  switch (frames) {
    case StartFrames::kWine:
      return InLibrary(machine, L"ntdll.dll", kWineStartOffset);
    case StartFrames::kWindows10:
      return InLibrary(machine, L"ntdll.dll", kWindows10StartOffset);
    case StartFrames::kEveryRow:
      break;
  }
  return ThreadStartReturn(machine);
}

void LayOutStartFrame(Machine& machine, Thread& thread, StartFrames frames) {
  uint32_t start = thread.startAddress;
  uint32_t parameter = thread.parameter;
  uint32_t back = StartFrameReturn(machine, frames);
  switch (frames) {
    case StartFrames::kWine:
      WriteFrame(thread, {{2, parameter}, {3, start}, {6, 0x002B0023}, {7, back}, {8, 0x002B002B},
                          {20, InLibrary(machine, L"ntdll.dll", kWineOtherOffset)}});
      return;
    case StartFrames::kWindows10:
      // The outer routine passes start and parameter down to the inner one.
      WriteFrame(thread, {{2, parameter}, {3, start}, {6, parameter}, {7, start}, {8, back},
                          {9, thread.stackBase - 20}});
      return;
    case StartFrames::kEveryRow:
      WriteFrame(thread, {{3, start}, {17, back}, {18, back}});
      return;
  }
}

void LayOutStartFrames(Machine& machine) {
  Process& self = machine.processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  Thread& main = *self.threads.front();
  SetFrameWords(main, {{2, main.startAddress}, {9, NtdllStartReturn(machine)}, {15, ProcessStartReturn(machine)}});
  auto before = self.onThreadCreated;
  Machine* owner = &machine;
  self.onThreadCreated = [before, owner](Thread& thread) {
    StartFrames frames = SystemOf(*owner).startFrames;
    if (frames == StartFrames::kEveryRow) {
      uint32_t back = StartFrameReturn(*owner, frames);
      SetFrameWords(thread, {{3, thread.startAddress}, {17, back}, {18, back}});
    } else if (thread.context.Esp == thread.stackBase) {
      LayOutStartFrame(*owner, thread, frames);
    }
    if (before) before(thread);
  };
}

void UseStartFrames(Machine& machine, StartFrames frames) {
  SystemOf(machine).startFrames = frames;
  Process& self = machine.processes.Self();
  std::lock_guard<std::recursive_mutex> lock(self.listMutex);
  Thread& main = *self.threads.front();
  main.parameter = self.peb;  // a main thread's routine is passed the PEB
  LayOutStartFrame(machine, main, frames);
}

void MakeWindows10(Machine& machine) {
  SystemSettings& system = SystemOf(machine);
  system.major = 10;
  system.minor = 0;
  system.build = 19045;
  system.servicePack = L"";
  system.servicePackMajor = 0;
  system.servicePackMinor = 0;
  UseStartFrames(machine, StartFrames::kWindows10);
}

}  // namespace winsim
