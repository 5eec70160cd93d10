// Learning the start-frame references from the tool's own stacks on each
// system, the probe thread and its wait; where they give none, the layout
// learned from the calibration thread; and the warning when neither could
// be learnt.
#include <gtest/gtest.h>

#include "thread_scenarios.h"
#include "threads/start_routine.h"
#include "threads/system_info.h"
#include "threads/thread_snapshot.h"
#include "threads/worm_threads.h"

namespace {

using threads_scenario::DebugMessages;
using threads_scenario::Hex8;

// Runs start-frame discovery on simulated machines and checks the messages logged, the value
// returned and the threads created. Each test first shapes a machine (its version, its stack words
// or its ntdll functions) and then calls Discover, which runs version, layout and discovery in
// that order. Line, LearnedFromEveryRow and Learned build the texts expected. The stacks of helper
// threads are changed through the process's onThreadCreated hook, because those threads do not
// exist until discovery starts them. SlowDownHelperThreads and SlowQuery share two globals, set
// afresh for each machine, to make such a thread finish just before or just after the wait.
const wchar_t kWarning[] =
    L"Warning: thread start frames are not known on this system, so worm threads cannot be found and this scan is "
    L"incomplete.\n";

// Start-up as the run has it: version, layout, discovery. The messages logged.
std::vector<std::wstring> Discover(winsim::Machine& machine, int* known = nullptr) {
  support::AttachConsole(machine);
  threads_scenario::OpenLog();
  CSystemInfo* info = CSystemInfo::GetInstance();
  info->QueryVersion();
  info->SetStartFrameLayout();
  int result = DiscoverStartFrames();
  if (known) *known = result;
  // QueryVersion logs a message even for a version outside its table (a bare line break), so there
  // is a first element to erase; erasing from an empty vector would be undefined.
  std::vector<std::wstring> messages = DebugMessages(machine);
  messages.erase(messages.begin());  // the version line
  return messages;
}

// The value may be 0: a stack word that reads as 0 is still logged in this form, which differs
// from the "Not Found" message.
std::wstring Line(const wchar_t* name, uint32_t value) { return std::wstring(name) + L": 0x" + Hex8(value) + L"\n"; }

// What the calibration thread learns from the machine's own layout of the
// threads the tool creates (the start 3, kernel32's return 17 words below the base).
std::wstring LearnedFromEveryRow(winsim::Machine& machine) {
  // The depths are fixed here, so this text fits only machines whose thread layout a test has left
  // alone; a test that picks another layout uses Learned with its own depths.
  return L"Start frames learned: return 0x" + Hex8(winsim::ThreadStartReturn(machine)) +
         L" at depth 17, start address at depth 3\n";
}

// No version is set, so this is the machine as constructed, which counts as Windows 7.
TEST(DiscoverStartFrames, OnWindows7TheNtdllFrameOfTheMainThreadServesBothReferences) {
  winsim::Machine machine;
  int known = 0;
  // One message is expected: neither a BaseThreadStart line nor a "Start frames learned" line
  // follows, since the one reference is enough for discovery to return 1.
  EXPECT_EQ(Discover(machine, &known), std::vector<std::wstring>{Line(L"BaseProcessStart", winsim::NtdllStartReturn(machine))});
  EXPECT_EQ(known, 1);
  EXPECT_EQ(machine.processes.Self().threads.size(), 1u);  // no probe thread
  EXPECT_EQ(support::ConsoleOutput(machine), "");
}

TEST(DiscoverStartFrames, CandidateOneBeforeTwoAndNotFound) {
  struct {
    const char* name;
    bool ntdllAt7, ntdllAt8;
    // Only whether this is null matters; the address expected is chosen by wantFirst.
    const wchar_t* expected;  // nullptr: not found
    bool wantFirst;
  } cases[] = {
      {"both in ntdll: candidate 1 wins", true, true, L"", true},
      {"only candidate 2 in ntdll", false, true, L"", false},
      {"neither", false, false, nullptr, false},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::SystemOf(machine);
    winsim::Thread& main = *machine.processes.Self().threads.front();
    // Candidates are counted from the highest non-zero word, so a word left over nearer the stack
    // base than depth 3 would shift both of them.
    threads_scenario::ClearStack(main);
    uint32_t ntdll = winsim::NtdllStartReturn(machine);
    uint32_t kernel32 = winsim::ProcessStartReturn(machine);
    // The highest non-zero word lies 3 words below the stack base.
    main.SetStackWord(3, 0x00401000);
    // With the highest non-zero word at depth 3, candidate depths 7 and 8 fall at 3 + 7 = 10 and 3
    // + 8 = 11. The kernel32 address put here when ntdllAt7 is false shows that a return into
    // another system library is not accepted at this place.
    main.SetStackWord(10, c.ntdllAt7 ? ntdll : kernel32);
    // The 0x10 added makes the two candidates differ, so the logged address tells which one was
    // taken when both lie in ntdll.
    main.SetStackWord(11, c.ntdllAt8 ? ntdll + 0x10 : 0x00401234);
    int known = 0;
    auto messages = Discover(machine, &known);
    if (c.expected) {
      uint32_t found = c.wantFirst ? ntdll : ntdll + 0x10;
      EXPECT_EQ(messages, std::vector<std::wstring>{Line(L"BaseProcessStart", found)}) << c.name;
      EXPECT_EQ(known, 1) << c.name;
    } else {
      // No reference from the table: the layout is learned instead, without a warning.
      EXPECT_EQ(messages, (std::vector<std::wstring>{L"BaseProcessStart Not Found\n", LearnedFromEveryRow(machine)}))
          << c.name;
      EXPECT_EQ(known, 1) << c.name;
      EXPECT_EQ(support::ConsoleOutput(machine), "") << c.name;
    }
  }
}

TEST(DiscoverStartFrames, OlderSystemsReadTheMainThreadAndAProbeThread) {
  struct {
    threads_scenario::Version version;
    bool wow64;
    int probeDepth;  // where the probe's reference is read
  } cases[] = {
      {threads_scenario::kXp, false, 18},
      {threads_scenario::kXp, true, 17},
      {threads_scenario::k2003, false, 17},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    threads_scenario::SetVersion(machine, c.version);
    winsim::SystemOf(machine).wow64 = c.wow64;
    winsim::Process& self = machine.processes.Self();
    // The machine's own hook is copied before it is replaced, and the new hook runs it first; run
    // last, it could overwrite the two words set below.
    auto laidOut = self.onThreadCreated;
    self.onThreadCreated = [laidOut](winsim::Thread& thread) {
      laidOut(thread);
      // Depths 17 and 18 hold different values, so the BaseThreadStart line shows which of them
      // the probe read. XP without WOW64 reads 18 and so logs 0x7C80B718.
      thread.SetStackWord(17, 0x7C80B717);
      thread.SetStackWord(18, 0x7C80B718);
    };
    uint32_t expected = c.probeDepth == 17 ? 0x7C80B717 : 0x7C80B718;
    int known = 0;
    EXPECT_EQ(Discover(machine, &known),
              (std::vector<std::wstring>{Line(L"BaseProcessStart", winsim::ProcessStartReturn(machine)),
                                         Line(L"BaseThreadStart", expected)}))
        << c.version.name << (c.wow64 ? " WOW64" : "");
    EXPECT_EQ(known, 1);
    // The main thread and the probe; a third would mean that a calibration thread ran although the
    // table had given both references.
    EXPECT_EQ(self.threads.size(), 2u);
    EXPECT_TRUE(self.threads.back()->Ended());
  }
}

TEST(DiscoverStartFrames, From62OnTheMainThreadIsReadAsOnOlderSystemsAndNoProbeRuns) {
  winsim::Machine machine;
  threads_scenario::SetVersion(machine, threads_scenario::kWindows8);
  int known = 0;
  // Here the main thread's reference alone does not settle discovery, unlike on Windows 7: it is
  // logged, and the layout is then still learned from the calibration thread.
  EXPECT_EQ(Discover(machine, &known), (std::vector<std::wstring>{
                                           Line(L"BaseProcessStart", winsim::ProcessStartReturn(machine)),
                                           LearnedFromEveryRow(machine)}));
  EXPECT_EQ(known, 1);
  // The calibration thread, and no probe thread.
  EXPECT_EQ(machine.processes.Self().threads.size(), 2u);
}

TEST(DiscoverStartFrames, WithoutNtQueryInformationThreadNothingIsLearnt) {
  winsim::Machine machine;
  threads_scenario::SetVersion(machine, threads_scenario::kXp);
  // Without this function neither the table's way nor the calibration thread yields anything, so
  // the warning is the only message, with no "Not Found" line before it.
  machine.processes.RemoveLibraryFunction(L"ntdll.dll", "NtQueryInformationThread");
  EXPECT_EQ(Discover(machine), std::vector<std::wstring>{kWarning});
}

// A probe that takes its time: the stack query spends machine time on any
// thread but the main one (winsim/processes/thread_clock.h).
typedef LONG (*QueryFunction)(HANDLE thread, ULONG informationClass, PVOID information, ULONG length, ULONG* returned);
// Kept in a global because SlowQuery has to match the plain function signature and so cannot carry
// any state of its own.
QueryFunction g_RealQuery = nullptr;
uint32_t g_ProbeDelayMilliseconds = 0;
LONG SlowQuery(HANDLE thread, ULONG informationClass, PVOID information, ULONG length, ULONG* returned) {
  // The main thread is the first in the process's list. Its queries are not delayed, so only the
  // helper's run time is measured against the wait.
  if (GetCurrentThreadId() != winsim::Machine::Current().processes.Self().threads.front()->id)
    winsim::SpendTime(g_ProbeDelayMilliseconds);
  return g_RealQuery(thread, informationClass, information, length, returned);
}

// The real function has to be fetched before it is replaced. A second call on the same machine
// would fetch SlowQuery as the real one, which would then call itself without end; each test
// therefore uses a new machine.
void SlowDownHelperThreads(winsim::Machine& machine, uint32_t milliseconds) {
  const winsim::Library* ntdll = machine.processes.FindLibrary(L"ntdll.dll");
  g_RealQuery = reinterpret_cast<QueryFunction>(
      reinterpret_cast<void (*)()>(ntdll->Function("NtQueryInformationThread")->function));
  g_ProbeDelayMilliseconds = milliseconds;
  machine.processes.AddLibraryFunction(L"ntdll.dll", "NtQueryInformationThread",
                                       reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SlowQuery)));
}

TEST(DiscoverStartFrames, TheProbeIsWaitedForExactly3000MillisecondsAndALateValueIsIgnored) {
  // The two delays lie one millisecond either side of the limit, so a wait of any other whole
  // number of milliseconds below 2999 or above 3001 fails one of the cases.
  for (uint32_t delay : {2999u, 3001u}) {
    winsim::Machine machine;
    threads_scenario::SetVersion(machine, threads_scenario::kXp);
    SlowDownHelperThreads(machine, delay);
    auto messages = Discover(machine);
    std::wstring processStart = Line(L"BaseProcessStart", winsim::ProcessStartReturn(machine));
    if (delay < 3000) {
      EXPECT_EQ(messages, (std::vector<std::wstring>{processStart,
                                                     Line(L"BaseThreadStart", winsim::ThreadStartReturn(machine))}));
      continue;
    }
    // The probe ends after the wait; what it found then is neither stored nor logged.
    ASSERT_TRUE(machine.processes.Self().threads.back()->WaitForEnd(2000));
    // Three in all: the version line that Discover removed from its result, the process-start line
    // and the warning.
    EXPECT_EQ(DebugMessages(machine).size(), 3u);
    // No learned layout takes the probe's place here, because SlowQuery delays every thread but
    // the main one and so makes a calibration thread just as late.
    EXPECT_EQ(messages, (std::vector<std::wstring>{processStart, kWarning}));
    EXPECT_EQ(CSystemInfo::GetInstance()->threadStartReference, 0u);
  }
}

}  // namespace

namespace {

// Where the version table gives no reference, a calibration thread of the
// tool's own shows the system's layout.
std::wstring Learned(uint32_t returnAddress, int returnDepth, int startDepth) {
  return L"Start frames learned: return 0x" + Hex8(returnAddress) + L" at depth " + std::to_wstring(returnDepth) +
         L", start address at depth " + std::to_wstring(startDepth) + L"\n";
}

TEST(LearnStartFrames, WinesAndWindows10sLayoutsAreLearnedFromTheCalibrationThread) {
  struct {
    const char* name;
    void (*arrange)(winsim::Machine& machine);
    std::vector<std::wstring> discovery;  // what the version table's discovery logs first
    winsim::StartFrames frames;
    int returnDepth;
  } cases[] = {
      {"Wine, Windows 7 row", [](winsim::Machine& m) { winsim::UseStartFrames(m, winsim::StartFrames::kWine); },
       {L"BaseProcessStart Not Found\n"}, winsim::StartFrames::kWine, 7},
      {"Wine, XP row",
       [](winsim::Machine& m) {
         threads_scenario::SetVersion(m, threads_scenario::kXp);
         winsim::UseStartFrames(m, winsim::StartFrames::kWine);
       },
       {Line(L"BaseProcessStart", 0), Line(L"BaseThreadStart", 0)}, winsim::StartFrames::kWine, 7},
      // The start address lies at depths 3 and 7; the smallest is taken.
      {"Windows 10", winsim::MakeWindows10, {Line(L"BaseProcessStart", 0)}, winsim::StartFrames::kWindows10, 8},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    c.arrange(machine);
    int known = 0;
    // What the table's discovery logs comes first. In the XP row on Wine both references read as
    // 0; they are logged, yet 0 counts as no reference, so the learned line still follows.
    std::vector<std::wstring> expected = c.discovery;
    expected.push_back(Learned(winsim::StartFrameReturn(machine, c.frames), c.returnDepth, 3));
    EXPECT_EQ(Discover(machine, &known), expected) << c.name;
    EXPECT_EQ(known, 1) << c.name;
    EXPECT_EQ(support::ConsoleOutput(machine), "") << c.name;
    EXPECT_TRUE(machine.processes.Self().threads.back()->Ended()) << c.name;
  }
}

TEST(LearnStartFrames, HalfAFrameTeachesNothing) {
  struct {
    const char* name;
    void (*change)(winsim::Machine& machine, winsim::Thread& thread);
    bool learned;
  } cases[] = {
      {"no system address below the start",
       [](winsim::Machine&, winsim::Thread& t) {
         // Both words are cleared because either could serve as the return: 7 and 20 are both
         // deeper than the start address at depth 3.
         t.SetStackWord(7, 0);
         t.SetStackWord(20, 0);
       },
       false},
      {"no start address", [](winsim::Machine&, winsim::Thread& t) { t.SetStackWord(3, 0); }, false},
      {"a system address only above the start",
       [](winsim::Machine& m, winsim::Thread& t) {
         t.SetStackWord(7, 0);
         t.SetStackWord(20, 0);
         // Depth 2 is nearer the stack base than the start at 3. A return has to lie deeper than
         // the start, so this address does not complete a frame.
         t.SetStackWord(2, winsim::ThreadStartReturn(m));
       },
       false},
      {"a return into kernel32.dll counts as well",
       [](winsim::Machine& m, winsim::Thread& t) { t.SetStackWord(7, winsim::ThreadStartReturn(m)); }, true},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::UseStartFrames(machine, winsim::StartFrames::kWine);
    winsim::Process& self = machine.processes.Self();
    auto laidOut = self.onThreadCreated;
    // The hook outlives this statement and needs the machine when a thread is created, so it holds
    // a pointer; the machine lives until the end of the loop body, after Discover has returned.
    winsim::Machine* at = &machine;
    auto change = c.change;
    self.onThreadCreated = [laidOut, at, change](winsim::Thread& thread) {
      laidOut(thread);
      // Applied after the layout, so that the change is made to a complete Wine frame and removes
      // or replaces just the words named in the case.
      change(*at, thread);
    };
    int known = 0;
    std::wstring last = c.learned ? Learned(winsim::ThreadStartReturn(machine), 7, 3) : kWarning;
    EXPECT_EQ(Discover(machine, &known), (std::vector<std::wstring>{L"BaseProcessStart Not Found\n", last})) << c.name;
    EXPECT_EQ(known, c.learned ? 1 : 0) << c.name;
  }
}

TEST(LearnStartFrames, ACalibrationThatEndsAfterThe3000MillisecondWaitIsIgnored) {
  winsim::Machine machine;
  winsim::MakeWindows10(machine);
  SlowDownHelperThreads(machine, 3001);
  // Starts at 1 so that the 0 checked below must have come from Discover.
  int known = 1;
  EXPECT_EQ(Discover(machine, &known), (std::vector<std::wstring>{Line(L"BaseProcessStart", 0), kWarning}));
  EXPECT_EQ(known, 0);
  // It ends later having found the layout, and still nothing is learned or logged:
  // a thread laid out so is no worm thread for the scan.
  ASSERT_TRUE(machine.processes.Self().threads.back()->WaitForEnd(2000));
  EXPECT_EQ(DebugMessages(machine).size(), 3u);
  machine.token.EnablePrivilege(L"SeDebugPrivilege");
  winsim::Process& host = threads_scenario::AddServiceHost(machine);
  // The worm has both marks of a real one, a start in private code and the Windows 10 frame, so a
  // layout stored late would let the scan find it.
  winsim::Thread& worm = host.AddThread(threads_scenario::MapPrivateCode(host));
  winsim::LayOutStartFrame(machine, worm, winsim::StartFrames::kWindows10);
  // Taken after the worm was added, so that a count of 0 cannot come from a snapshot older than
  // the thread.
  TakeThreadSnapshot();
  EXPECT_EQ(FindWormThreads(L"", L"svchost.exe"), 0);
}

}  // namespace
