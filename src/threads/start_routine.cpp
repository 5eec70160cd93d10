#include "threads/start_routine.h"

#include <cstdint>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/process_wide.h"
#include "platform/process_width.h"
#include "threads/awaited_thread.h"
#include "threads/learn_start_frames.h"
#include "threads/native_calls.h"
#include "threads/process_view.h"
#include "threads/start_frame_hand_over.h"
#include "threads/system_info.h"

namespace {

// The probe thread's reference counts only when it arrives within the wait.
platform::ProcessWide<AwaitedResult> g_ProbeResult;
platform::ProcessWide<bool> g_StartFramesWarned;

bool ReadOwnWord(uint32_t address, uint32_t& value) {
  return platform::ReadRemote(GetCurrentProcess(), address, &value, sizeof value);
}

// Vista to Windows 7: one ntdll frame at the top of every stack serves both references.
void FindNtdllStartFrame(CSystemInfo& system, uint32_t stackBase) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  uint32_t top = stackBase;
  uint32_t word = 0;
  do {
    top -= 4;
    if (top >= stackBase || !ReadOwnWord(top, word)) {
      word = 0;
      break;
    }
  } while (word == 0);

  if (word != 0) {
    const int32_t depths[] = {system.processStartReturnDepth, system.threadStartReturnDepth};
    for (int32_t depth : depths) {
      uint32_t candidate = 0;
      if (!ReadOwnWord(top - 4 * static_cast<uint32_t>(depth), candidate) ||
          !InOwnFileNamed(candidate, {L"ntdll.dll"}))
        continue;
      system.processStartReference = candidate;
      log->Print(0, L"BaseProcessStart: 0x%08x\n", candidate);
      system.threadStartReference = candidate;
      return;
    }
  }
  log->Print(0, L"BaseProcessStart Not Found\n");
  system.threadStartReference = system.processStartReference;
}

}  // namespace

DWORD WINAPI FindStartRoutine(LPVOID mode) {
  CSystemInfo& system = *CSystemInfo::GetInstance();
  uint64_t ownStackBase = 0;
  if (!ProcessView::Own().StackBase(FindNtQueryInformationThread(), GetCurrentThread(), GetCurrentProcess(),
                                    ownStackBase))
    return 0;
  // The version table's frames are 32-bit ones, read on the 32-bit build's own stacks.
  uint32_t stackBase = static_cast<uint32_t>(ownStackBase);
  if (system.Row().frames == StartFrameKind::kFromHighestWord) {
    FindNtdllStartFrame(system, stackBase);
    return 0;
  }

  CDebugAgent* log = CDebugAgent::GetInstance();
  if (reinterpret_cast<uintptr_t>(mode) == 1) {
    uint32_t reference = 0;
    if (!ReadOwnWord(stackBase - 4 * static_cast<uint32_t>(system.processStartReturnDepth), reference)) return 0;
    system.processStartReference = reference;
    log->Print(0, L"BaseProcessStart: 0x%08x\n", reference);
    return 0;
  }

  uint32_t reference = 0;
  if (!ReadOwnWord(stackBase - 4 * static_cast<uint32_t>(system.threadStartReturnDepth), reference)) return 0;
  g_ProbeResult.get().Publish([&] {
    system.threadStartReference = reference;
    log->Print(0, L"BaseThreadStart: 0x%08x\n", reference);
  });
  return 0;
}

namespace {

// The 32-bit build: the version table's references from the tool's own
// stacks; where they give none usable, a layout learned from a thread of
// its own.
int FindStartFrames32() {
  CSystemInfo& system = *CSystemInfo::GetInstance();
  FindStartRoutine(reinterpret_cast<LPVOID>(uintptr_t{1}));
  if (system.Row().probeThread)
    RunAwaitedThread(FindStartRoutine, reinterpret_cast<LPVOID>(uintptr_t{2}), g_ProbeResult.get());
  if (system.versionCode != 0 && system.threadStartReference != 0) return 1;
  return LearnStartFrames();
}

// The 64-bit build has no 32-bit thread of its own: the 32-bit frames are
// the ones handed over, the 64-bit frame is learned from a thread of its own.
int FindStartFrames64() {
  int handedOver = TakeOverStartFrames();
  int learned = LearnStartFrames();
  return handedOver && learned;
}

}  // namespace

int FindStartFrames() { return platform::kBuild64Bit ? FindStartFrames64() : FindStartFrames32(); }

int DiscoverStartFrames() {
  if (FindStartFrames()) return 1;
  WarnStartFramesUnknown();
  return 0;
}

void WarnStartFramesUnknown() {
  bool& warned = g_StartFramesWarned.get();
  if (warned) return;
  warned = true;
  ReportWarning(
      L"Warning: thread start frames are not known on this system, so worm threads cannot be found and this "
      L"scan is incomplete.\n");
}
