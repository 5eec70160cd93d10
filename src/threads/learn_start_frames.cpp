#include "threads/learn_start_frames.h"

#include <memory>
#include <new>

#include "log/debug_agent.h"
#include "platform/process_wide.h"
#include "platform/win32.h"
#include "threads/awaited_thread.h"
#include "threads/native_calls.h"

namespace {

// The calibration thread's parameter: any fixed value but 0 does.
const uintptr_t kCalibrationMarker = 0x4B4C524E;
const uint32_t kWordsExamined = 32;

platform::ProcessWide<LearnedStartFrames> g_LearnedStartFrames;  // a return depth of 0: nothing learned
platform::ProcessWide<AwaitedResult> g_CalibrationResult;

DWORD WINAPI CalibrationThread(LPVOID marker);

// The start routine as a 32-bit process sees it: its address, whose low
// 32 bits are all a 32-bit build has (and what a thread reports as its start).
uint32_t CalibrationStart() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CalibrationThread));
}

DWORD WINAPI CalibrationThread(LPVOID) {
  uint32_t stackBase = 0;
  if (!QueryStackBase(FindNtQueryInformationThread(), GetCurrentThread(), GetCurrentProcess(), stackBase) ||
      stackBase < 4 * kWordsExamined)
    return 0;
  // On the heap: a copy on this stack could overlap the very words it copies.
  std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[kWordsExamined]);
  if (!words || !ReadRemote(GetCurrentProcess(), stackBase - 4 * kWordsExamined, words.get(), 4 * kWordsExamined))
    return 0;
  auto below = [&](uint32_t depth) { return words[kWordsExamined - depth]; };

  uint32_t startDepth = 0;
  for (uint32_t depth = 1; depth <= kWordsExamined && !startDepth; ++depth)
    if (below(depth) == CalibrationStart()) startDepth = depth;
  if (!startDepth) return 0;
  for (uint32_t depth = startDepth + 1; depth <= kWordsExamined; ++depth) {
    uint32_t word = below(depth);
    if (!InOwnFileNamed(word, {L"ntdll.dll", L"kernel32.dll"})) continue;
    g_CalibrationResult.get().Publish([&] {
      g_LearnedStartFrames.get() = {word, static_cast<int32_t>(depth), static_cast<int32_t>(startDepth)};
    });
    return 0;
  }
  return 0;
}

}  // namespace

int LearnStartFrames() {
  g_LearnedStartFrames.get() = LearnedStartFrames{};
  if (!RunAwaitedThread(CalibrationThread, reinterpret_cast<LPVOID>(kCalibrationMarker), g_CalibrationResult.get()))
    return 0;
  const LearnedStartFrames* learned = GetLearnedStartFrames();
  if (!learned) return 0;
  CDebugAgent::GetInstance()->Print(0, L"Start frames learned: return 0x%08x at depth %d, start address at depth %d\n",
                                    learned->returnAddress, learned->returnDepth, learned->startDepth);
  return 1;
}

const LearnedStartFrames* GetLearnedStartFrames() {
  const LearnedStartFrames& learned = g_LearnedStartFrames.get();
  return learned.returnDepth != 0 ? &learned : nullptr;
}
