#include "threads/learn_start_frames.h"

#include <memory>
#include <new>

#include "log/debug_agent.h"
#include "platform/process_wide.h"
#include "platform/process_width.h"
#include "platform/win32.h"
#include "threads/awaited_thread.h"
#include "threads/native_calls.h"
#include "threads/process_view.h"
#include "threads/remote_layouts.h"

namespace {

// The calibration thread's parameter: any fixed value but 0 does.
const uintptr_t kCalibrationMarker = 0x4B4C524E;

// How much of its own stack the calibration thread looks at, in its own
// words. A 32-bit start frame holds one system return above the start
// address (Wine: ntdll.dll's, 7 words below the base), the nearest one. A
// 64-bit frame holds, nearer the base, what the system's set-up left behind
// (Wine: an ntdll.dll address 30 words deep that no live frame returns to):
// there the return that every thread carries is the one its start routine
// itself returns to, the deepest system word of the frame (Wine: into
// kernel32.dll 57 words deep, below ntdll.dll's return at 51).
const size_t kWordBytes = platform::kBuild64Bit ? 8 : 4;
const uint32_t kWordsExamined = platform::kBuild64Bit ? 64 : 32;
const bool kDeepestReturn = platform::kBuild64Bit;

platform::ProcessWide<LearnedStartFrames> g_LearnedStartFrames;  // a return depth of 0: nothing learned
platform::ProcessWide<AwaitedResult> g_CalibrationResult;

DWORD WINAPI CalibrationThread(LPVOID marker);

// The start routine as the system reports it for this thread: its whole
// address in the 64-bit build, the low 32 bits (all a 32-bit process has)
// in the 32-bit one.
uint64_t CalibrationStart() {
  uint64_t start = reinterpret_cast<uintptr_t>(&CalibrationThread);
  return platform::kBuild64Bit ? start : static_cast<uint32_t>(start);
}

DWORD WINAPI CalibrationThread(LPVOID) {
  uint64_t stackBase = 0;
  if (!ProcessView::Own().StackBase(FindNtQueryInformationThread(), GetCurrentThread(), GetCurrentProcess(),
                                    stackBase) ||
      stackBase < kWordBytes * kWordsExamined)
    return 0;
  // On the heap: a copy on this stack could overlap the very words it copies.
  const size_t bytes = kWordBytes * kWordsExamined;
  std::unique_ptr<unsigned char[]> words(new (std::nothrow) unsigned char[bytes]);
  if (!words || !platform::ReadRemote(GetCurrentProcess(), stackBase - bytes, words.get(), bytes)) return 0;
  auto below = [&](uint32_t depth) { return WordAt(words.get(), bytes - kWordBytes * depth, kWordBytes); };

  uint32_t startDepth = 0;
  for (uint32_t depth = 1; depth <= kWordsExamined && !startDepth; ++depth)
    if (below(depth) == CalibrationStart()) startDepth = depth;
  if (!startDepth) return 0;
  uint32_t returnDepth = 0;
  for (uint32_t depth = startDepth + 1; depth <= kWordsExamined; ++depth) {
    if (!InOwnFileNamed(below(depth), {L"ntdll.dll", L"kernel32.dll"})) continue;
    returnDepth = depth;
    if (!kDeepestReturn) break;
  }
  if (!returnDepth) return 0;
  g_CalibrationResult.get().Publish([&] {
    g_LearnedStartFrames.get() = {below(returnDepth), static_cast<int32_t>(returnDepth),
                                  static_cast<int32_t>(startDepth)};
  });
  return 0;
}

}  // namespace

int LearnStartFrames() {
  g_LearnedStartFrames.get() = LearnedStartFrames{};
  if (!RunAwaitedThread(CalibrationThread, reinterpret_cast<LPVOID>(kCalibrationMarker), g_CalibrationResult.get()))
    return 0;
  const LearnedStartFrames* learned = GetLearnedStartFrames();
  if (!learned) return 0;
  CDebugAgent* log = CDebugAgent::GetInstance();
  if (platform::kBuild64Bit)
    log->Print(0, L"Start frames learned: return 0x%016llx at depth %d, start address at depth %d\n",
               static_cast<unsigned long long>(learned->returnAddress), learned->returnDepth, learned->startDepth);
  else
    log->Print(0, L"Start frames learned: return 0x%08x at depth %d, start address at depth %d\n",
               static_cast<uint32_t>(learned->returnAddress), learned->returnDepth, learned->startDepth);
  return 1;
}

const LearnedStartFrames* GetLearnedStartFrames() {
  const LearnedStartFrames& learned = g_LearnedStartFrames.get();
  return learned.returnDepth != 0 ? &learned : nullptr;
}
