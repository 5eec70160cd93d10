// The 32-bit start frames that the launcher hands the 64-bit build: in
// either form they judge the WOW64 host's threads; missing, in a form the
// build does not read, or well-formed but not the host's (a return outside
// its ntdll.dll and kernel32.dll, a depth none of its threads carries), no
// 32-bit thread is judged and the scan says it is incomplete, while the build's own 64-bit frame still finds the native
// host's worm thread. Debug.log names what was handed over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

// The return addresses the 32-bit start frames hold in a WOW64 process;
// an address in the WOW64 host's own image; the host's id.
struct Returns {
  std::wstring wine, processStart, threadStart, inImage, hostId;
};

TEST(ThreadHandOver, WhatIsHandedOverDecidesWhetherThe32BitThreadsAreJudged) {
  struct Case {
    const char* what;
    std::wstring (*text)(const Returns&);  // nullptr: no variable at all
    winsim::StartFrames frames;            // of the WOW64 host's threads
    std::wstring (*logged)(const Returns&);  // the Debug.log line of the hand-over
    bool judged;                             // whether the WOW64 worm thread is found
    // The Debug.log line saying the frames do not hold for the WOW64 host; nullptr for none.
    std::wstring (*refused)(const Returns&) = nullptr;
  };
  const Case cases[] = {
      {"learned", [](const Returns& r) { return L"v1 learned 0x" + r.wine + L" 7 3"; }, winsim::StartFrames::kWine,
       [](const Returns& r) {
         return L"32-bit start frames handed over: return 0x" + r.wine + L" at depth 7, start address at depth 3\n";
       },
       true},
      // What a launcher on Windows XP x64 or Server 2003 x64 gives: its version table's frames.
      {"table",
       [](const Returns& r) { return L"v1 table base 0x" + r.processStart + L" 15 2 0x" + r.threadStart + L" 17 3"; },
       winsim::StartFrames::kEveryRow,
       [](const Returns& r) {
         return L"32-bit start frames handed over: BaseProcessStart 0x" + r.processStart +
                L" at depth 15, start address at depth 2; BaseThreadStart 0x" + r.threadStart +
                L" at depth 17, start address at depth 3; below the stack base\n";
       },
       true},
      {"missing", nullptr, winsim::StartFrames::kWine,
       [](const Returns&) { return std::wstring(L"32-bit start frames were not handed over.\n"); }, false},
      {"a field short", [](const Returns& r) { return L"v1 learned 0x" + r.wine + L" 7"; }, winsim::StartFrames::kWine,
       [](const Returns& r) {
         return L"32-bit start frames handed over in a form this build does not read: [v1 learned 0x" + r.wine +
                L" 7]\n";
       },
       false},
      {"of a later version", [](const Returns& r) { return L"v2 learned 0x" + r.wine + L" 7 3"; },
       winsim::StartFrames::kWine,
       [](const Returns& r) {
         return L"32-bit start frames handed over in a form this build does not read: [v2 learned 0x" + r.wine +
                L" 7 3]\n";
       },
       false},
      // Well-formed but wrong: taken as unknown for the host, never as a clean verdict.
      {"a return outside ntdll.dll and kernel32.dll",
       [](const Returns& r) { return L"v1 learned 0x" + r.inImage + L" 7 3"; }, winsim::StartFrames::kWine,
       [](const Returns& r) {
         return L"32-bit start frames handed over: return 0x" + r.inImage + L" at depth 7, start address at depth 3\n";
       },
       false,
       [](const Returns& r) {
         return L"Start frames do not fit process [" + r.hostId + L"]: return [" + r.inImage +
                L"] lies in neither its ntdll.dll nor its kernel32.dll, so no thread of it is judged\n";
       }},
      {"a depth no thread carries", [](const Returns& r) { return L"v1 learned 0x" + r.wine + L" 9 3"; },
       winsim::StartFrames::kWine,
       [](const Returns& r) {
         return L"32-bit start frames handed over: return 0x" + r.wine + L" at depth 9, start address at depth 3\n";
       },
       false,
       [](const Returns& r) {
         return L"No thread of process [" + r.hostId + L"] carries the start frames, so they are taken as unknown "
                L"for it\n";
       }},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    const winsim::ProcessKind kWow64 = winsim::ProcessKind::kWow64;
    Host native = AddHost(run.machine, winsim::ProcessKind::k64Bit);
    Host wow64 = AddHost(run.machine, kWow64, kHostLine, c.frames);
    const Returns returns = {Hex(winsim::StartFrameReturn(run.machine, winsim::StartFrames::kWine, kWow64), 8),
                             Hex(winsim::ProcessStartReturn(run.machine, kWow64), 8),
                             Hex(winsim::ThreadStartReturn(run.machine, kWow64), 8),
                             Hex(wow64.process.modules.front().base + 0x1234, 8), std::to_wstring(wow64.process.id)};
    if (c.text) HandOver(run.machine, c.text(returns));
    run.WriteOptions("[options]\r\nExitCodes=1\r\n");

    EXPECT_EQ(run.Run(), 1) << c.what;
    const std::string console = run.ConsoleBytes();
    EXPECT_TRUE(Has(console, Found(native.worm))) << c.what << "\n" << console;
    EXPECT_EQ(Has(console, Found(wow64.worm)), c.judged) << c.what << "\n" << console;
    EXPECT_EQ(CountOf(console, kStartFramesWarning), c.judged ? 0u : 1u) << c.what << "\n" << console;
    EXPECT_FALSE(Has(console, kProcessesWarning)) << c.what << "\n" << console;
    EXPECT_THAT(run.DebugMessages(), testing::Contains(c.logged(returns))) << c.what;
    if (c.refused) {
      EXPECT_THAT(run.DebugMessages(), testing::Contains(c.refused(returns))) << c.what;
    }
    EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << c.what;
  }
}

}  // namespace
