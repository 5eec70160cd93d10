// Which threads are the worm's: the detection on each system, every way a
// thread is not one, the stack dump, and what the scan skips.
#include <gtest/gtest.h>

#include <algorithm>

#include "thread_scan_fixture.h"
#include "winsim/api/ntdll.h"

namespace {

using namespace threads_scenario;

// Each row starts its own machine by hand, because StartUp in the fixture takes a version but no
// WOW64 flag. The flag matters: a created thread on XP has its return address at depth 18, but at
// depth 17 under WOW64.
TEST(WormThreads, AreFoundOnEverySystem) {
  struct {
    Version version;
    bool wow64;
    Frame frame;
  } cases[] = {
      {kWindows7, false, Frame::kNtdllThread}, {kWindows7, false, Frame::kNtdllProcess},
      {kVista, false, Frame::kNtdllThread},    {kXp, false, Frame::kThread18},
      {kXp, false, Frame::kProcess},           {kXp, true, Frame::kThread17},
      {k2003, false, Frame::kThread17},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    support::AttachConsole(machine);
    machine.token.EnablePrivilege(L"SeDebugPrivilege");
    SetVersion(machine, c.version);
    // Has to be set before the layout is chosen, which depends on this flag as well as on the
    // version.
    winsim::SystemOf(machine).wow64 = c.wow64;
    OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    info->QueryVersion();
    info->SetStartFrameLayout();
    DiscoverStartFrames();
    winsim::Process& host = AddServiceHost(machine);
    // Both ntdll frames return to one address, while older systems have one return address for the
    // process frame and another for created threads.
    uint32_t reference = c.frame == Frame::kNtdllProcess || c.frame == Frame::kNtdllThread
                             ? winsim::NtdllStartReturn(machine)
                         : c.frame == Frame::kProcess ? winsim::ProcessStartReturn(machine)
                                                      : winsim::ThreadStartReturn(machine);
    uint32_t code = MapPrivateCode(host);
    winsim::Thread& worm = AddFramedThread(host, c.frame, reference, code);
    TakeThreadSnapshot();
    BeginWormThreadScan();
    std::string label = std::string(c.version.name) + (c.wow64 ? " WOW64" : "") + " frame " +
                        std::to_string(static_cast<int>(c.frame));
    EXPECT_EQ(FindWormThreads(L"-k netsvcs", L"svchost.exe"), 1) << label;
    // The host's main thread is in the snapshot too, so an exact match also shows that it was not
    // listed.
    EXPECT_EQ(g_WormThreadList.get(), std::vector<uint32_t>{worm.id}) << label;
    auto messages = DebugMessages(machine);
    EXPECT_EQ(messages.back(), FoundLine(worm.id, host.id)) << label;
    std::string console = support::ConsoleOutput(machine);
    // The console gets each line feed as a carriage return and line feed. Only the tail is
    // compared, since start-up may print before it.
    std::string line = "KARVELON thread found, ThreadId: [" + std::to_string(worm.id) + "] ( in process [" +
                       std::to_string(host.id) + "])\r\n\r\n";
    EXPECT_EQ(console.substr(console.size() - line.size()), line) << label;
    // The scan suspends a thread to read its stack, and a count of 0 shows that it let the thread
    // go again.
    EXPECT_EQ(worm.SuspendCount(), 0u) << label;
  }
}

// Each rejected thread breaks one condition of the XP frames. One real match is added at the end,
// so a scan that finds nothing at all cannot pass.
TEST_F(ThreadScanTest, ThreadsThatAreNotTheWorms) {
  StartUp(kXp);
  winsim::Process& host = AddServiceHost(machine);
  uint32_t reference = winsim::ThreadStartReturn(machine);
  const winsim::Module& image = host.modules.front();
  uint32_t code = MapPrivateCode(host);

  // The frame is complete and both start addresses agree, so only the start inside the image rules
  // this thread out.
  AddFramedThread(host, Frame::kThread18, reference, image.base + 0x1000);
  // A start frame one word off the depth this system uses.
  AddFramedThread(host, Frame::kThread17, reference, code);
  // The frame's start word differs from the reported start address.
  winsim::Thread& differs = AddFramedThread(host, Frame::kThread18, reference, code);
  // Changed after the layout, so the word at depth 3 is still code while the reported start is
  // code + 4. Both lie in private memory, which leaves the mismatch as the only reason to reject
  // it.
  differs.startAddress = code + 4;
  // Fewer than 16 words: the return slot would be the word at the stack pointer.
  winsim::Thread& shallow = host.AddThread(code);
  // Laid out by hand, because LayOutFrame also sets word 24 and would make this a valid process
  // frame. With 15 words the stack pointer is stackBase - 60, exactly where the return word lies.
  shallow.SetStackWord(2, code);
  shallow.SetStackWord(15, winsim::ProcessStartReturn(machine));
  // Just past the module's end is outside: the one worm thread here.
  winsim::Thread& outside = AddFramedThread(host, Frame::kThread18, reference, image.base + image.size + 1);

  EXPECT_EQ(Scan(), 1);
  EXPECT_EQ(WormThreads(), std::vector<uint32_t>{outside.id});
  // A thread that fails the conditions was still judged, so it does not make the scan incomplete.
  EXPECT_EQ(Complete(), 1);
  // Every thread's stack was read and dumped.
  EXPECT_EQ(MessagesStartingWith(NewMessages(), L"Thread [").size(), host.threads.size());
  for (const auto& thread : host.threads) EXPECT_EQ(thread->SuspendCount(), 0u);
}

// Once DiscoverStartFrames returns 1, the learned frame replaces the one the version table gives,
// so the same Wine frame is found under both the Windows 7 and the XP row.
TEST(WormThreads, WithALearnedLayoutOneFrameCountedFromTheStackBaseDecides) {
  struct {
    const char* name;
    Version version;
    winsim::StartFrames frames;
    // Words from the stack base down to the return address: 7 puts it at stackBase - 28. It only
    // serves to place the stack pointers of the two short stacks below.
    uint32_t returnDepth;
  } cases[] = {
      {"Wine, Windows 7 row", kWindows7, winsim::StartFrames::kWine, 7},
      {"Wine, XP row", kXp, winsim::StartFrames::kWine, 7},
      {"6.2, frames of Windows 10", kWindows8, winsim::StartFrames::kWindows10, 8},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    support::AttachConsole(machine);
    machine.token.EnablePrivilege(L"SeDebugPrivilege");
    SetVersion(machine, c.version);
    // Has to come before DiscoverStartFrames, which learns the layout from the frames this machine
    // produces.
    winsim::UseStartFrames(machine, c.frames);
    OpenLog();
    CSystemInfo* info = CSystemInfo::GetInstance();
    info->QueryVersion();
    info->SetStartFrameLayout();
    ASSERT_EQ(DiscoverStartFrames(), 1) << c.name;

    winsim::Process& host = AddServiceHost(machine);
    uint32_t code = MapPrivateCode(host);
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the later changes to startAddress and Esp would not reach the machine's thread.
    auto framed = [&](uint32_t start) -> winsim::Thread& {
      winsim::Thread& thread = host.AddThread(start, 0x4000, 0x00C0FFEE);
      winsim::LayOutStartFrame(machine, thread, c.frames);
      return thread;
    };
    winsim::Thread& worm = framed(code);
    framed(host.modules.front().base + 0x1000);  // starts inside the image
    framed(code).startAddress = code + 4;       // the frame's start word differs
    // The return word at the stack pointer itself, and a stack shorter than the return depth.
    winsim::Thread& atStackPointer = framed(code);
    // With a depth of 7 the stack pointer becomes stackBase - 28, the address of the return word.
    // The frame is whole, but the return has to lie above the stack pointer to count.
    atStackPointer.context.Esp = atStackPointer.stackBase - 4 * c.returnDepth;
    winsim::Thread& shorter = framed(code);
    // One word less, stackBase - 24 for a depth of 7, leaves the return word below the stack
    // pointer and so outside the stack in use.
    shorter.context.Esp = shorter.stackBase - 4 * (c.returnDepth - 1);
    // The table's frame of older systems is not looked for any more.
    winsim::Thread& older = host.AddThread(code);
    // On the XP row this thread would match the table's depths 3 and 18 if that layout still
    // applied.
    LayOutFrame(older, Frame::kThread18, winsim::ThreadStartReturn(machine), code);

    TakeThreadSnapshot();
    BeginWormThreadScan();
    EXPECT_EQ(FindWormThreads(L"-k netsvcs", L"svchost.exe"), 1) << c.name;
    EXPECT_EQ(g_WormThreadList.get(), std::vector<uint32_t>{worm.id}) << c.name;
    EXPECT_EQ(MessagesStartingWith(DebugMessages(machine), L"KARVELON"),
              std::vector<std::wstring>{FoundLine(worm.id, host.id)})
        << c.name;
  }
}

TEST_F(ThreadScanTest, AReferenceOfZeroMatchesNoThread) {
  // The probe finds nothing at its depth, so the thread-start reference stays 0.
  winsim::Process& self = machine.processes.Self();
  SetVersion(machine, kXp);
  // Replaces the hook before StartUp runs the probe, so the probe's new thread gets no start frame
  // to learn from.
  self.onThreadCreated = [](winsim::Thread&) {};
  StartUp(kXp);
  EXPECT_NE(support::ConsoleOutput(machine).find("Warning: thread start frames are not known"), std::string::npos);
  winsim::Process& host = AddServiceHost(machine);
  uint32_t code = MapPrivateCode(host);
  // Zero at depth 18, the start at depth 3: compared with a reference of 0 it would match.
  winsim::Thread& thread = host.AddThread(code);
  // Word 24 below takes the stack pointer past depth 18, so the thread is not rejected for a short
  // stack and the zero reference alone decides.
  thread.SetStackWord(3, code);
  thread.SetStackWord(24, 0x0012FF80);
  EXPECT_EQ(Scan(), 0);
  EXPECT_TRUE(WormThreads().empty());
}

TEST_F(ThreadScanTest, ASuspensionThatFailedIsNotUndone) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  winsim::Thread& held = host.AddThread(host.modules.front().base + 0x1000);
  held.Suspend();  // by someone else, who resumes it when done
  // The count is already 1 and the scan's own attempt will fail. A resume without a matching
  // suspension would drop it to 0 and set the thread running while its holder still relies on it.
  held.fails.suspend = ERROR_ACCESS_DENIED;
  Scan();
  EXPECT_EQ(held.SuspendCount(), 1u);
}

TEST_F(ThreadScanTest, TheToolsOwnProcessIsNeverScannedButItsModulesAreLogged) {
  StartUp();
  winsim::Process& self = machine.processes.Self();
  uint32_t code = MapPrivateCode(self);
  // A full match in private memory, so the result of 0 can only come from leaving out the tool's
  // own process.
  AddFramedThread(self, Frame::kNtdllThread, winsim::NtdllStartReturn(machine), code);
  EXPECT_EQ(Scan({{L"", L"KarvelonRemover.exe"}}), 0);
  auto messages = NewMessages();
  // Stops here on an empty list, where front() would be undefined.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), L"[" + std::to_wstring(self.id) + L"] [" + self.imagePath + L"]...\n");
  EXPECT_TRUE(MessagesStartingWith(messages, L"Thread [").empty());
}

// Each pair adds its own finds without looking for earlier ones, so code that walks
// g_WormThreadList has to cope with the same id twice.
TEST_F(ThreadScanTest, TwoPairsThatSelectOneProcessListItsWormThreadTwice) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  winsim::Thread& worm =
      AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(machine), MapPrivateCode(host));
  EXPECT_EQ(Scan({{L"-k netsvcs", L"svchost.exe"}, {L"", L"svchost.exe"}}), 1);
  EXPECT_EQ(WormThreads(), (std::vector<uint32_t>{worm.id, worm.id}));
}

TEST_F(ThreadScanTest, ThreadsStartedAfterTheSnapshotAreNotInspected) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  // The steps of Scan are written out here so that a matching thread can be added between the
  // snapshot and the search.
  TakeThreadSnapshot();
  BeginWormThreadScan();
  AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(machine), MapPrivateCode(host));
  EXPECT_EQ(FindWormThreads(L"-k netsvcs", L"svchost.exe"), 0);
  // Only the main thread, which was there before, is dumped.
  EXPECT_EQ(MessagesStartingWith(NewMessages(), L"Thread [").size(), 1u);
}

TEST_F(ThreadScanTest, TheStackDumpWordByWord) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine, L"svchost.exe -k netsvcs");
  winsim::Thread& thread = host.AddThread(host.modules.front().base + 0x1000);
  const winsim::Module* ntdll = host.ModuleNamed(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  thread.SetStackWord(1, 0);
  thread.SetStackWord(2, ntdll->base + 0x20);
  // The deepest word set becomes the stack pointer, so this thread's stack holds three words and
  // starts at stackBase - 12.
  thread.SetStackWord(3, 0xDEADBEEF);
  EXPECT_EQ(Scan(), 0);
  auto messages = NewMessages();
  // Searched for by thread id, because the main thread's dump is among the same messages.
  auto start = std::find(messages.begin(), messages.end(),
                         L"Thread [" + std::to_wstring(thread.id) + L"], esp: [" + Hex8(thread.stackBase - 12) +
                             L"], stack base: [" + Hex8(thread.stackBase) + L"]\n");
  ASSERT_NE(start, messages.end());
  std::vector<std::wstring> dump(start + 1, std::min(start + 9, messages.end()));
  std::wstring sp = Hex8(thread.stackBase - 12), mid = Hex8(thread.stackBase - 8), top = Hex8(thread.stackBase - 4);
  // The dump climbs from the stack pointer to the base, so depth 3 comes first. Each word is
  // followed by a line feed as a message of its own, and a word that points into a module has that
  // module's path in between.
  EXPECT_EQ(dump, (std::vector<std::wstring>{sp + L"\tdeadbeef", L"\n", mid + L"\t" + Hex8(ntdll->base + 0x20),
                                             L"\t" + ntdll->path, L"\n", top + L"\t00000000", L"\n", L"\n\n"}));
}

}  // namespace
