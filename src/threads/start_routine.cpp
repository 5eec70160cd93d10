#include "threads/start_routine.h"

#include <atomic>
#include <cstdint>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/owner.h"
#include "platform/process_wide.h"
#include "platform/text.h"
#include "threads/native_calls.h"
#include "threads/system_info.h"

namespace {

const DWORD kProbeWaitMilliseconds = 3000;

// Whether the probe thread may still write its reference. The main thread
// abandons it when the wait times out; a probe that is already writing
// then finishes first.
enum ProbeState { kProbeAwaited, kProbeWriting, kProbeDone, kProbeAbandoned };
platform::ProcessWide<std::atomic<int>> g_ProbeState;

// True when the address lies in a view of a file named ntdll.dll.
bool IsInNtdll(uint32_t address) {
  wchar_t name[260] = {};
  if (!GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), name, 260))
    return false;
  name[259] = 0;
  const wchar_t* slash = nullptr;
  for (const wchar_t* p = name; *p; ++p)
    if (*p == L'\\') slash = p;
  return slash && platform::AsciiEqualNoCase(slash + 1, L"ntdll.dll");
}

bool ReadOwnWord(uint32_t address, uint32_t& value) {
  return ReadRemote(GetCurrentProcess(), address, &value, sizeof value);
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
      if (!ReadOwnWord(top - 4 * static_cast<uint32_t>(depth), candidate) || !IsInNtdll(candidate)) continue;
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
  uint32_t stackBase = 0;
  if (!QueryStackBase(GetCurrentThread(), GetCurrentProcess(), stackBase)) return 0;
  if (system.HasNtdllStartFrame()) {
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
  int expected = kProbeAwaited;
  if (!g_ProbeState.get().compare_exchange_strong(expected, kProbeWriting)) return 0;  // abandoned: too late
  system.threadStartReference = reference;
  log->Print(0, L"BaseThreadStart: 0x%08x\n", reference);
  g_ProbeState.get().store(kProbeDone);
  return 0;
}

int DiscoverStartFrames() {
  CSystemInfo& system = *CSystemInfo::GetInstance();
  FindStartRoutine(reinterpret_cast<LPVOID>(uintptr_t{1}));
  if (system.majorVersion < 6) {
    g_ProbeState.get().store(kProbeAwaited);
    platform::UniqueHandle probe(
        CreateThread(nullptr, 0, FindStartRoutine, reinterpret_cast<LPVOID>(uintptr_t{2}), 0, nullptr));
    if (probe && WaitForSingleObject(probe.Get(), kProbeWaitMilliseconds) != WAIT_OBJECT_0) {
      int expected = kProbeAwaited;
      // A probe caught writing finishes in a moment: its value arrived in time.
      if (!g_ProbeState.get().compare_exchange_strong(expected, kProbeAbandoned) && expected == kProbeWriting)
        WaitForSingleObject(probe.Get(), INFINITE);
    }
  }
  if (system.versionCode != 0 && system.threadStartReference != 0) return 1;
  ReportWarning(
      L"Warning: thread start frames are not known on this system, so worm threads cannot be found and this "
         L"scan is incomplete.\n");
  return 0;
}
