// Whole runs with the thread scan: a worm thread found, reported and, with
// Clean=1, terminated; the verdict withheld; a system whose start frames
// are unknown; and Windows 10, whose layout the tool learns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/whole_run.h"
#include "thread_scenarios.h"

namespace {

using namespace threads_scenario;
using testing::IsEmpty;

// The pointers are borrowed from the machine that Infect was given, so an Infected must not be
// used after the WholeRun holding that machine is gone.
struct Infected {
  winsim::Process* host;
  winsim::Thread* worm;
  winsim::Thread* ordinary;
};

// Both threads get the same frame and the same return reference; only the start address differs. A
// test that sees the second reported and the first left alone therefore shows that the start
// address decides, not the shape of the stack.
Infected Infect(winsim::Machine& machine, const Version& version) {
  SetVersion(machine, version);
  winsim::Process& host = AddServiceHost(machine);
  const winsim::Module& image = host.modules.front();
  // Starts 0x1200 bytes into the host's first module, its image, so a loaded module accounts for
  // the address.
  winsim::Thread& ordinary =
      AddFramedThread(host, WormFrameFor(version), ReferenceFor(machine, version), image.base + 0x1200);
  // Starts 0x40 bytes into freshly mapped executable memory that belongs to no module.
  winsim::Thread& worm =
      AddFramedThread(host, WormFrameFor(version), ReferenceFor(machine, version), MapPrivateCode(host));
  return {&host, &worm, &ordinary};
}

// The hook sweep names the tool's own process and the service host.
std::string Sweep(const winsim::Process& host) {
  return support::ToolSweepLine() +
         support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe");
}

// Report.log ends every message with one more line break.
std::wstring ReportSweep(const winsim::Process& host) {
  std::string lines = support::ToolSweepLine() + "\r\n" +
                      support::SweepLine(host.id, "C:\\WINDOWS\\system32\\svchost.exe") + "\r\n";
  // Widening unit by unit is right for ASCII text only, so a path added to these lines has to stay
  // within ASCII.
  return std::wstring(lines.begin(), lines.end());
}

// The console form of the message: its two closing line feeds each come out as \r\n, which leaves
// a blank line after the finding.
std::string Found(const Infected& infected) {
  return "KARVELON thread found, ThreadId: [" + std::to_string(infected.worm->id) + "] ( in process [" +
         std::to_string(infected.host->id) + "])\r\n\r\n";
}

// The three systems cover three frame layouts. WormFrameFor gives 6.1 the ntdll frame (start at
// depth 3, return at 10), 5.1 the frame with its return at 18, and 5.2 the one with its return at
// 17.
TEST(ThreadScanRun, AWormThreadIsReportedAndWithCleanTerminated) {
  for (const Version& version : {kWindows7, kXp, k2003}) {
    for (int clean : {0, 1}) {
      support::WholeRun run;
      Infected infected = Infect(run.machine, version);
      run.WriteOptions(clean ? "[options]\r\nClean=1\r\n" : "[options]\r\nClean=0\r\n");
      std::string label = std::string(version.name) + " Clean=" + std::to_string(clean);
      EXPECT_EQ(run.Run(), 0) << label;
      // Empty without Clean=1, so a single expected text serves both settings. Cleaning is
      // reported after the finding and before the hook sweep.
      std::string cleaning =
          clean ? "\r\nStart clean...\r\nTerminate thread [" + std::to_string(infected.worm->id) + "] success\r\n" : "";
      // The whole output is compared, so an extra line, a repeated finding or a changed order
      // fails too.
      EXPECT_EQ(run.ConsoleBytes(),
                "Scanning, please wait...\r\n\r\n" + Found(infected) + cleaning + Sweep(*infected.host) +
                    "Press any key to exit...\r\n")
          << label;
      // Checks both directions: the worm thread must end with Clean=1 and must survive with
      // Clean=0.
      EXPECT_EQ(infected.worm->Ended(), clean == 1) << label;
      EXPECT_FALSE(infected.ordinary->Ended()) << label;
      auto messages = run.DebugMessages();
      EXPECT_EQ(MessagesStartingWith(messages, L"Thread [").size(), 3u) << label;  // main, ordinary, worm
      // The clean verdict stays away even when the worm thread was terminated: what counts is that
      // one was found.
      EXPECT_EQ(MessagesStartingWith(messages, L"Congratulations").size(), 0u) << label;
      EXPECT_THAT(run.LeftOpen(), IsEmpty()) << label;
    }
  }
}

TEST(ThreadScanRun, TheReportHoldsTheFindingAndTheTermination) {
  support::WholeRun run;
  Infected infected = Infect(run.machine, kWindows7);
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run({L"-s"}), 0);
  std::wstring id = std::to_wstring(infected.worm->id);
  // The added line break per message explains the runs of breaks. After the finding come its own
  // two, the added one and the one that opens "Start clean...", four in all. "Terminate thread
  // [id] " and "success" are separate messages, so a break falls between them here though the
  // console shows them on one line.
  EXPECT_EQ(run.ReportText(), L"KARVELON thread found, ThreadId: [" + id + L"] ( in process [" +
                                  std::to_wstring(infected.host->id) + L"])\r\n\r\n\r\n\r\nStart clean...\r\n\r\n" +
                                  L"Terminate thread [" + id + L"] \r\nsuccess\r\n\r\n" +
                                  ReportSweep(*infected.host));
}

// The host does hold a worm thread, but with version 6.2 and no frame to learn from, the scan
// cannot recognise it. Finding nothing must then not be taken for a clean system: the warning
// comes before the banner, and the closing verdict is left out. No options are written, and the
// run still exits with 0.
TEST(ThreadScanRun, UnknownStartFramesWarnAndWithholdTheVerdict) {
  support::WholeRun run;
  Infected infected = Infect(run.machine, kWindows8);
  run.machine.processes.Self().onThreadCreated = [](winsim::Thread&) {};  // nothing to learn from
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.ConsoleBytes(),
            "Warning: thread start frames are not known on this system, so worm threads cannot be found and this "
            "scan is incomplete.\r\nScanning, please wait...\r\n\r\n" +
                Sweep(*infected.host) + "Press any key to exit...\r\n");
  EXPECT_FALSE(infected.worm->Ended());
  // The scan still runs and dumps every stack.
  EXPECT_EQ(MessagesStartingWith(run.DebugMessages(), L"Thread [").size(), 3u);
  EXPECT_THAT(run.LeftOpen(), IsEmpty());
}

// Each host has one framed thread that starts inside its image, so the verdict rests on a thread
// the scan could judge and not on an empty process. Vista joins the table here; it shares Windows
// 7's frame.
TEST(ThreadScanRun, ACleanMachineGetsItsVerdictOnEverySystemOfTheTable) {
  for (const Version& version : {kWindows7, kVista, kXp, k2003}) {
    support::WholeRun run;
    SetVersion(run.machine, version);
    winsim::Process& host = AddServiceHost(run.machine);
    AddFramedThread(host, WormFrameFor(version), ReferenceFor(run.machine, version), host.modules.front().base + 0x1000);
    EXPECT_EQ(run.Run(), 0) << version.name;
    EXPECT_EQ(run.ConsoleBytes(),
              "Scanning, please wait...\r\n\r\n" + Sweep(host) +
                  "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n")
        << version.name;
    EXPECT_THAT(run.LeftOpen(), IsEmpty()) << version.name;
  }
}

}  // namespace

namespace {

TEST(ThreadScanRun, OnWindows10TheLearnedLayoutFindsAndTerminatesAWormThread) {
  for (int clean : {0, 1}) {
    support::WholeRun run;
    winsim::MakeWindows10(run.machine);
    winsim::Process& host = AddServiceHost(run.machine);
    // The frame comes from winsim's own Windows 10 layout, since the Frame enum used by
    // LayOutFrame has no entry for it.
    auto framed = [&](uint32_t start) -> winsim::Thread& {
      winsim::Thread& thread = host.AddThread(start, 0x4000, 0x00C0FFEE);
      winsim::LayOutStartFrame(run.machine, thread, winsim::StartFrames::kWindows10);
      return thread;
    };
    winsim::Thread& ordinary = framed(host.modules.front().base + 0x1200);
    winsim::Thread& worm = framed(MapPrivateCode(host));
    run.WriteOptions(clean ? "[options]\r\nClean=1\r\n" : "[options]\r\nClean=0\r\n");
    std::string label = "Clean=" + std::to_string(clean);
    EXPECT_EQ(run.Run(), 0) << label;
    std::string found = "KARVELON thread found, ThreadId: [" + std::to_string(worm.id) + "] ( in process [" +
                        std::to_string(host.id) + "])\r\n\r\n";
    std::string cleaning =
        clean ? "\r\nStart clean...\r\nTerminate thread [" + std::to_string(worm.id) + "] success\r\n" : "";
    EXPECT_EQ(run.ConsoleBytes(),
              "Scanning, please wait...\r\n\r\n" + found + cleaning + Sweep(host) + "Press any key to exit...\r\n")
        << label;
    EXPECT_EQ(worm.Ended(), clean == 1) << label;
    EXPECT_FALSE(ordinary.Ended()) << label;
    auto messages = run.DebugMessages();
    // Fatal on purpose: the comparison below takes the first three messages by iterator and would
    // run past the end of a shorter list.
    ASSERT_GE(messages.size(), 3u) << label;
    uint32_t back = winsim::StartFrameReturn(run.machine, winsim::StartFrames::kWindows10);
    // The layout is learned at start-up, so its message stands ahead of the scan's. Depths count
    // 4-byte words below the stack base: the return at depth 8 lies 32 bytes below it, the start
    // address at depth 3 lies 12 below.
    EXPECT_EQ(std::vector<std::wstring>(messages.begin(), messages.begin() + 3),
              (std::vector<std::wstring>{L"\n", L"BaseProcessStart: 0x00000000\n",
                                         L"Start frames learned: return 0x" + Hex8(back) +
                                             L" at depth 8, start address at depth 3\n"}))
        << label;
    EXPECT_THAT(run.LeftOpen(), IsEmpty()) << label;
  }
}

// The counterpart of the 6.2 run: once the layout is learned, an unlisted version no longer costs
// the verdict, and no warning is printed.
TEST(ThreadScanRun, ACleanWindows10MachineGetsItsVerdictOnceTheLayoutIsLearned) {
  support::WholeRun run;
  winsim::MakeWindows10(run.machine);
  winsim::Process& host = AddServiceHost(run.machine);
  winsim::LayOutStartFrame(run.machine, host.AddThread(host.modules.front().base + 0x1000),
                           winsim::StartFrames::kWindows10);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.ConsoleBytes(), "Scanning, please wait...\r\n\r\n" + Sweep(host) +
                                    "Congratulations! Your system is clean!\r\nPress any key to exit...\r\n");
}

}  // namespace
