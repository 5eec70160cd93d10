// Machines for the thread scan: service hosts with modules and threads, the
// start frames each system leaves at the top of a stack, worm threads that
// start in private memory, and the tool's log read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log/debug_agent.h"
#include "support/models.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace threads_scenario {

// The systems of the version table, as a test arranges them.
struct Version {
  const char* name;
  uint32_t major, minor, build, platformId;
  uint8_t productType;
};
const Version kWindows7 = {"Windows 7", 6, 1, 7601, 2, 1};
const Version kVista = {"Vista", 6, 0, 6002, 2, 1};
const Version kXp = {"XP", 5, 1, 2600, 2, 1};
const Version k2003 = {"2003", 5, 2, 3790, 2, 3};
const Version kWindows8 = {"6.2", 6, 2, 9200, 2, 1};

inline void SetVersion(winsim::Machine& machine, const Version& version) {
  auto& system = winsim::SystemOf(machine);
  system.major = version.major;
  system.minor = version.minor;
  system.build = version.build;
  system.platformId = version.platformId;
  system.productType = version.productType;
}

// Where a start frame's words lie, by depth below the stack base.
enum class Frame {
  kNtdllProcess,  // Vista to 7, main thread: top = start, 7 below it the return
  kNtdllThread,   // Vista to 7: top = parameter, below it the start, 8 below the top the return
  kProcess,       // older systems: depth 2 the start, depth 15 the return
  kThread18,      // older systems: depth 3 the start, depth 18 the return
  kThread17,      // 2003 and WOW64: depth 17
};

// Lays the frame out on a fresh stack with room below it.
inline void LayOutFrame(winsim::Thread& thread, Frame frame, uint32_t reference, uint32_t start) {
  switch (frame) {
    case Frame::kNtdllProcess:
      thread.SetStackWord(2, start);
      thread.SetStackWord(9, reference);
      break;
    case Frame::kNtdllThread:
      thread.SetStackWord(2, 0x00C0FFEE);  // the thread's parameter
      thread.SetStackWord(3, start);
      thread.SetStackWord(10, reference);
      break;
    case Frame::kProcess:
      thread.SetStackWord(2, start);
      thread.SetStackWord(15, reference);
      break;
    case Frame::kThread18:
      thread.SetStackWord(3, start);
      thread.SetStackWord(18, reference);
      break;
    case Frame::kThread17:
      thread.SetStackWord(3, start);
      thread.SetStackWord(17, reference);
      break;
  }
  thread.SetStackWord(24, 0x0012FF80);  // a frame pointer below
}

// Zeroes every word a test or the machine laid out on the thread's stack.
inline void ClearStack(winsim::Thread& thread) {
  for (uint32_t depth = 1; thread.stackBase - 4 * depth >= thread.context.Esp; ++depth) thread.SetStackWord(depth, 0);
}

// A service host with its image, ntdll and kernel32 loaded.
inline winsim::Process& AddServiceHost(winsim::Machine& machine,
                                       const std::wstring& commandLine = L"C:\\WINDOWS\\system32\\svchost.exe -k netsvcs",
                                       const std::wstring& imagePath = L"C:\\WINDOWS\\system32\\svchost.exe") {
  return machine.processes.Add(imagePath, commandLine);
}

// Private executable memory, as the worm's code lies in; its first address.
inline uint32_t MapPrivateCode(winsim::Process& process) {
  uint32_t base = process.memory.FindFree(0x10000, 0x00A00000);
  process.memory.Map(base, 0x10000, PAGE_EXECUTE_READWRITE);
  return base + 0x40;
}

// A thread whose reported start address is `start`, with the frame laid out.
inline winsim::Thread& AddFramedThread(winsim::Process& process, Frame frame, uint32_t reference, uint32_t start) {
  winsim::Thread& thread = process.AddThread(start);
  LayOutFrame(thread, frame, reference, start);
  return thread;
}

// The frame a created thread has on each system of these tests, and the
// reference the tool learns there for it.
inline bool HasNtdllFrame(const Version& version) { return version.major == 6 && version.minor <= 1; }
inline Frame WormFrameFor(const Version& version) {
  if (HasNtdllFrame(version)) return Frame::kNtdllThread;
  return version.major == 5 && version.minor == 2 ? Frame::kThread17 : Frame::kThread18;
}
inline uint32_t ReferenceFor(winsim::Machine& machine, const Version& version) {
  return HasNtdllFrame(version) ? winsim::NtdllStartReturn(machine) : winsim::ThreadStartReturn(machine);
}

inline void OpenLog() { ASSERT_NE(CDebugAgent::GetInstance()->Open(), 0); }

inline std::vector<std::wstring> DebugMessages(winsim::Machine& machine) {
  CDebugAgent::GetInstance()->Flush();
  return support::DecodeDebugLog(machine, machine.files.Contents(L"C:\\work\\ZelvaneLog\\Debug.log"));
}

// Messages from `first` on that begin with `prefix`.
inline std::vector<std::wstring> MessagesStartingWith(const std::vector<std::wstring>& messages,
                                                      const std::wstring& prefix) {
  std::vector<std::wstring> out;
  for (const auto& message : messages)
    if (message.compare(0, prefix.size(), prefix) == 0) out.push_back(message);
  return out;
}

inline std::wstring Hex8(uint32_t value) {
  wchar_t text[9];
  static const wchar_t digits[] = L"0123456789abcdef";
  for (int k = 7; k >= 0; --k, value >>= 4) text[k] = digits[value & 0xF];
  text[8] = 0;
  return text;
}

}  // namespace threads_scenario
