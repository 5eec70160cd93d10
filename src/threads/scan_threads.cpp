// The scan of one process's threads: each thread opened, its start address
// and stack read, and judged only on what the system showed of it.
#include <cstdint>
#include <initializer_list>

#include "log/debug_agent.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "threads/native_calls.h"
#include "threads/process_info.h"
#include "threads/remote_layouts.h"
#include "threads/start_frames.h"
#include "threads/thread_snapshot.h"
#include "threads/worm_threads.h"

namespace {

// The libraries whose routines start a thread, in each width.
const std::initializer_list<const wchar_t*> kStartLibraries = {L"ntdll.dll", L"kernel32.dll"};

// An address in the digits of the process's width.
void FormatAddress(wchar_t* text, size_t room, const CProcessInfo& process, uint64_t address) {
  if (process.view.Wide())
    platform::FormatWide(text, room, L"%016llx", static_cast<unsigned long long>(address));
  else
    platform::FormatWide(text, room, L"%08x", static_cast<uint32_t>(address));
}

// A return address the rule compares lies in this process's ntdll.dll or
// kernel32.dll of its width, as the system maps them; else it is logged
// and the rule does not hold for the process.
bool RuleFitsProcess(const CProcessInfo& process, const StartFrameRule& rule) {
  bool compared = false;
  for (const FrameTest& frame : rule.frames) {
    if (frame.reference == 0) continue;
    compared = true;
    if (process.FindMappedModule(frame.reference).mapped &&
        InFileNamed(process.process.Get(), frame.reference, kStartLibraries))
      continue;
    wchar_t address[20] = {};
    FormatAddress(address, 20, process, frame.reference);
    CDebugAgent::GetInstance()->Print(
        0,
        L"Start frames do not fit process [%d]: return [%s] lies in neither its ntdll.dll nor its kernel32.dll, "
        L"so no thread of it is judged\n",
        static_cast<int>(process.processId), address);
    return false;
  }
  if (!compared)
    CDebugAgent::GetInstance()->Print(
        0, L"Start frames do not fit process [%d]: they compare no return, so no thread of it is judged\n",
        static_cast<int>(process.processId));
  return compared;
}

// Whether an opened thread has ended: its exit code is set.
bool HasEnded(HANDLE thread) {
  DWORD code = 0;
  return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE;
}

void LogThreadEnded(DWORD threadId, DWORD processId) {
  CDebugAgent::GetInstance()->Print(0, L"Thread [%d] of process [%d] ended during the scan\n",
                                    static_cast<int>(threadId), static_cast<int>(processId));
}

// A thread of a process the scan had to judge that it could not read.
void ReportUnreadThread(DWORD threadId, DWORD processId, const wchar_t* why) {
  CDebugAgent::GetInstance()->Print(0, L"Thread [%d] of process [%d] not judged: %s\n", static_cast<int>(threadId),
                                    static_cast<int>(processId), why);
  NoteThreadUnread();
}

// Why a stack could not be read, in the log's words.
void DescribeUnreadStack(const StackReading& reading, const CProcessInfo& process, wchar_t* why, size_t room) {
  switch (reading.outcome) {
    case StackReading::kNoStackBase:
      platform::FormatWide(why, room, L"its stack base cannot be read");
      return;
    case StackReading::kNoRegisters:
      platform::FormatWide(why, room, L"its registers cannot be read");
      return;
    case StackReading::kOutsideStack: {
      wchar_t pointer[20] = {}, base[20] = {};
      FormatAddress(pointer, 20, process, reading.stackPointer);
      FormatAddress(base, 20, process, reading.stackBase);
      platform::FormatWide(why, room, L"its stack pointer [%s] lies above its stack base [%s]", pointer, base);
      return;
    }
    case StackReading::kBaseNotStackEnd: {
      wchar_t pointer[20] = {}, base[20] = {};
      FormatAddress(pointer, 20, process, reading.stackPointer);
      FormatAddress(base, 20, process, reading.stackBase);
      platform::FormatWide(why, room,
                           L"the system does not show its stack pointer [%s] in a stack that ends at its stack "
                           L"base [%s]",
                           pointer, base);
      return;
    }
    case StackReading::kNoStack:
    case StackReading::kRead:
      platform::FormatWide(why, room, L"its stack cannot be read");
      return;
  }
}

}  // namespace

int CProcessInfo::ScanThreads() {
  if (processId == GetCurrentProcessId()) return 0;
  const auto& snapshot = g_ThreadSnapshot.get();
  if (snapshot.empty()) return 0;
  const StartFrameRule rule = StartFrameRuleFor(view.Wide());
  // Frames not known at all were warned about at start-up; nothing matches them.
  const bool framesKnown = rule.source != StartFrameRule::kNone;
  if (framesKnown && !RuleFitsProcess(*this, rule)) {
    NoteStartFramesUnknownForProcess();
    return 0;
  }
  NtQueryInformationThreadFn query = WormScanQuery();
  int found = 0;
  bool anyRead = false;
  bool anyFramed = false;
  for (const ThreadEntry& entry : snapshot) {
    if (entry.ownerProcessId != processId) continue;
    const DWORD threadId = entry.threadId;
    platform::UniqueHandle thread(OpenThread(kThreadAllAccessXp, FALSE, threadId));
    if (!thread) {
      DWORD error = GetLastError();
      // No such thread any more: it ended after the snapshot.
      if (error == ERROR_INVALID_PARAMETER) {
        LogThreadEnded(threadId, processId);
        continue;
      }
      wchar_t why[64] = {};
      platform::FormatWide(why, 64, L"it cannot be opened [%d]", static_cast<int>(error));
      ReportUnreadThread(threadId, processId, why);
      continue;
    }
    uint64_t reported = 0;
    if (!QueryStartAddress(query, thread.Get(), reported)) {
      if (HasEnded(thread.Get()))
        LogThreadEnded(threadId, processId);
      else
        ReportUnreadThread(threadId, processId, L"its start address cannot be read");
      continue;
    }
    StackReading reading = InspectThreadStack(thread.Get(), *this, threadId, rule);
    if (reading.outcome != StackReading::kRead) {
      if (HasEnded(thread.Get())) {
        LogThreadEnded(threadId, processId);
        continue;
      }
      wchar_t why[160] = {};
      DescribeUnreadStack(reading, *this, why, 160);
      ReportUnreadThread(threadId, processId, why);
      continue;
    }
    anyRead = true;
    if (!reading.frameFound) continue;
    anyFramed = true;
    if (reading.startAddress != reported) continue;
    ModuleLookup lookup = FindMappedModule(reported);
    if (lookup.mapped) continue;
    // A listed module claims the start, and the system would not say: no evidence either way.
    if (lookup.listedOnly && !lookup.asked) {
      ReportUnreadThread(threadId, processId, L"the system does not say what memory its start lies in");
      continue;
    }
    LogModuleDisagreement(threadId, reported, lookup);
    ListWormThread({threadId, processId, reported}, imagePath);
    found = 1;
  }
  // Every thread starts through the system's frame: where none of a
  // process's threads shows it, the frames are not this process's.
  if (framesKnown && anyRead && !anyFramed) {
    CDebugAgent::GetInstance()->Print(
        0, L"No thread of process [%d] carries the start frames, so they are taken as unknown for it\n",
        static_cast<int>(processId));
    NoteStartFramesUnknownForProcess();
  }
  return found;
}
