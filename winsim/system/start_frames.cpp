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
// In the 64-bit libraries: RtlUserThreadStart+0x88, BaseThreadInitThunk+9,
// and the leftover ntdll.dll address 64-bit Wine leaves at depth 30.
const uint32_t kNtdllStartOffset64 = 0x2C5C8;
const uint32_t kThreadStartOffset64 = 0x159C9;
const uint32_t kWineOtherOffset64 = 0x4E3D1;
// Room below the frame, as a running thread's stack has.
const uint32_t kWordsBelowFrame = 32;
const uint32_t kWordsBelowFrame64 = 64;

uint64_t InLibrary(Machine& machine, const wchar_t* name, uint32_t offset, ProcessKind kind) {
  const Library* library = machine.processes.FindLibrary(name);
  return library ? library->BaseIn(kind) + offset : 0;
}

using Words = std::initializer_list<std::pair<uint32_t, uint64_t>>;

bool LaidOutByTest(const Thread& thread) {
  return IsNative64(thread.kind) ? thread.context64.Rsp != thread.stackBase : thread.context.Esp != thread.stackBase;
}

void SetFrameWords(Thread& thread, Words words) {
  if (LaidOutByTest(thread)) return;
  for (const auto& word : words)
    if (word.second == 0) return;
  for (const auto& word : words) thread.SetStackWord(word.first, word.second);
  thread.SetStackWord(kWordsBelowFrame, 0);
}

// The words of a frame that a layout of one system writes; the others are 0.
void WriteFrame(Thread& thread, Words words) {
  const uint32_t room = IsNative64(thread.kind) ? kWordsBelowFrame64 : kWordsBelowFrame;
  for (uint32_t depth = 1; depth <= room; ++depth) thread.SetStackWord(depth, 0);
  for (const auto& word : words) thread.SetStackWord(word.first, word.second);
}

}  // namespace

uint64_t NtdllStartReturn(Machine& machine, ProcessKind kind) {
  return InLibrary(machine, L"ntdll.dll", IsNative64(kind) ? kNtdllStartOffset64 : kNtdllStartOffset, kind);
}
uint64_t ProcessStartReturn(Machine& machine, ProcessKind kind) {
  if (IsNative64(kind)) return ThreadStartReturn(machine, kind);
  return InLibrary(machine, L"kernel32.dll", kProcessStartOffset, kind);
}
uint64_t ThreadStartReturn(Machine& machine, ProcessKind kind) {
  return InLibrary(machine, L"kernel32.dll", IsNative64(kind) ? kThreadStartOffset64 : kThreadStartOffset, kind);
}

uint64_t StartFrameReturn(Machine& machine, StartFrames frames, ProcessKind kind) {
  if (IsNative64(kind) && frames != StartFrames::kWine) Unmodeled("a 64-bit start frame other than Wine's");
  switch (frames) {
    case StartFrames::kWine:
      if (IsNative64(kind)) return NtdllStartReturn(machine, kind);
      return InLibrary(machine, L"ntdll.dll", kWineStartOffset, kind);
    case StartFrames::kWindows10:
      return InLibrary(machine, L"ntdll.dll", kWindows10StartOffset, kind);
    case StartFrames::kEveryRow:
      break;
  }
  return ThreadStartReturn(machine, kind);
}

void LayOutStartFrame(Machine& machine, Thread& thread, StartFrames frames) {
  uint64_t start = thread.startAddress;
  uint64_t parameter = thread.parameter;
  uint64_t back = StartFrameReturn(machine, frames, thread.kind);
  if (IsNative64(thread.kind)) {
    WriteFrame(thread, {{3, parameter}, {4, start}, {30, InLibrary(machine, L"ntdll.dll", kWineOtherOffset64, thread.kind)},
                        {51, back}, {57, ThreadStartReturn(machine, thread.kind)}});
    return;
  }
  switch (frames) {
    case StartFrames::kWine:
      WriteFrame(thread, {{2, parameter}, {3, start}, {6, 0x002B0023}, {7, back}, {8, 0x002B002B},
                          {20, InLibrary(machine, L"ntdll.dll", kWineOtherOffset, thread.kind)}});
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
  if (kTool64Bit) {
    // 64-bit Windows starts the main thread as any other, passing it the PEB.
    main.parameter = self.peb;
    if (!LaidOutByTest(main)) LayOutStartFrame(machine, main, StartFrames::kWine);
  } else {
    SetFrameWords(main, {{2, main.startAddress}, {9, NtdllStartReturn(machine)}, {15, ProcessStartReturn(machine)}});
  }
  auto before = self.onThreadCreated;
  Machine* owner = &machine;
  self.onThreadCreated = [before, owner](Thread& thread) {
    StartFrames frames = SystemOf(*owner).startFrames;
    if (frames == StartFrames::kEveryRow && !kTool64Bit) {
      uint64_t back = StartFrameReturn(*owner, frames);
      SetFrameWords(thread, {{3, thread.startAddress}, {17, back}, {18, back}});
    } else if (!LaidOutByTest(thread)) {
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

}  // namespace winsim
