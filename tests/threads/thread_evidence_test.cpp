// What a thread is judged by: a start counts as inside a module only where
// the system maps that module's image; a thread the scan cannot read, and
// start frames that do not hold for a host, leave the scan incomplete
// rather than clean; a thread that ended meanwhile does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/whole_run.h"
#include "thread_scan_fixture.h"
#include "winsim/api/ntdll.h"

namespace {

using namespace threads_scenario;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Both warnings are compared in full, line break included, so a change of wording in the tool has
// to be made here too.
const char kProcessesWarning[] =
    "Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is incomplete.\r\n";
const char kStartFramesWarning[] =
    "Warning: thread start frames are not known on this system, so worm threads cannot be found and this scan is "
    "incomplete.\r\n";

// The search moves on by one character after each hit, so overlapping occurrences count as well:
// "aa" is found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::wstring Id(uint32_t value) { return std::to_wstring(value); }

// A host on Windows 7 with an ordinary thread that starts in its image and
// carries the system's frame, as every thread of a real host does.
winsim::Process& HostWithOrdinaryThread(winsim::Machine& machine) {
  winsim::Process& host = AddServiceHost(machine);
  // Start frames are taken as unknown for a host none of whose threads carries them. This thread
  // keeps them valid even when the thread under test cannot be read, and its start inside the
  // image keeps it from being reported itself.
  AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(machine),
                  static_cast<uint32_t>(host.modules.front().base + 0x1000));
  return host;
}

// The Debug.log line's end after "Thread [id] " when the loader list claims a start the system does not show so.
std::wstring Claimed(uint32_t start, const std::wstring& path, const wchar_t* range, const wchar_t* shown,
                     uint32_t allocation) {
  // For the private memory at 0x00B00000 below, the line reads "start [00b00040]: the module list
  // says [...rdrel.dll] [00b00000] [00010000], the system shows private memory of allocation
  // [00b00000]". The range argument holds the listed base and size, brackets included.
  return L"start [" + Hex8(start) + L"]: the module list says [" + path + L"] " + range + L", the system shows " +
         shown + L" memory of allocation [" + Hex8(allocation) + L"]\n";
}

// Each case gives one framed thread a start address and checks three things: whether the thread is
// reported, whether the scan still counts as complete, and whether a conflict between the loader
// list and the system's memory map is logged.
TEST(ThreadEvidence, AStartIsInsideAModuleOnlyWhereTheSystemMapsItsImageAtItsBase) {
  struct Case {
    const char* what;
    // Arranges the host; returns the worm thread's start address.
    std::function<uint32_t(winsim::Process& host)> arrange;
    // Also decides what Scan() returns: 1 with the worm thread, 0 without.
    bool worm;
    // The Debug.log line of the disagreement ({id} stands for the thread); empty for none.
    std::function<std::wstring(winsim::Process& host, uint32_t start)> disagreement;
  };
  const Case cases[] = {
      {"a start inside the image", [](winsim::Process& host) { return uint32_t(host.modules.front().base + 0x1200); },
       false, nullptr},
      {"the loader list claims a larger image",
       [](winsim::Process& host) {
         uint32_t code = MapPrivateCode(host);
         // The listed image now ends at 0x00400000 + 0x00E91000 = 0x01291000. Only the list
         // changes, so the system still shows the worm's memory as private.
         host.modules.front().size = 0x00E91000;  // reaches past the worm's memory
         return code;
       },
       true,
       [](winsim::Process& host, uint32_t start) {
         // The start lies 0x40 bytes into its allocation, and the log names the allocation's base.
         return Claimed(start, host.imagePath, L"[00400000] [00e91000]", L"private", start - 0x40);
       }},
      {"a listed module over memory that maps no image",
       [](winsim::Process& host) {
         host.AddModule(L"C:\\WINDOWS\\system32\\rdrel.dll", 0x00B00000, 0x10000);
         // The loader entry stays in the list while its range is mapped again as private memory,
         // so the start has a listed owner but no image behind it.
         host.memory.Unmap(0x00B00000);
         host.memory.Map(0x00B00000, 0x10000, PAGE_EXECUTE_READWRITE);
         return uint32_t(0x00B00040);
       },
       true,
       [](winsim::Process&, uint32_t start) {
         return Claimed(start, L"C:\\WINDOWS\\system32\\rdrel.dll", L"[00b00000] [00010000]", L"private", 0x00B00000);
       }},
      {"a listed module over another module's image",
       [](winsim::Process& host) {
         // The entry claims the range of an image mapped at another base.
         host.AddModule(L"C:\\WINDOWS\\system32\\rdrel.dll", 0x00B00000, 0x10000);
         // The listed range becomes 0x00AF0000 up to 0x00B10000 and covers the start at
         // 0x00B00040, but the image there begins at 0x00B00000. Being image memory is not enough:
         // its base must also be the listed one.
         host.modules.back().base = 0x00AF0000;
         host.modules.back().size = 0x20000;
         return uint32_t(0x00B00040);
       },
       true,
       [](winsim::Process&, uint32_t start) {
         return Claimed(start, L"C:\\WINDOWS\\system32\\rdrel.dll", L"[00af0000] [00020000]", L"image", 0x00B00000);
       }},
      {"a start exactly at base + SizeOfImage",
       [](winsim::Process& host) {
         // The first address past the image. A module's range excludes its end, so no entry claims
         // this start and there is no conflict to log, yet the thread is still a worm thread.
         const winsim::Module& image = host.modules.front();
         host.memory.Map(image.base + image.size, 0x10000, PAGE_EXECUTE_READWRITE);
         return uint32_t(image.base + image.size);
       },
       true, nullptr},
  };
  for (const Case& c : cases) {
    ScanMachine scan;
    scan.StartUp();
    winsim::Process& host = HostWithOrdinaryThread(scan.machine);
    // Runs before the thread is added, because it both changes the host and yields the thread's
    // start.
    uint32_t start = c.arrange(host);
    winsim::Thread& thread = AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(scan.machine), start);

    EXPECT_EQ(scan.Scan(), c.worm ? 1 : 0) << c.what;
    EXPECT_EQ(scan.WormThreads(), c.worm ? std::vector<uint32_t>{thread.id} : std::vector<uint32_t>{}) << c.what;
    // A conflict between list and system is settled by the system's account, so it does not make
    // the scan incomplete.
    EXPECT_EQ(scan.Complete(), 1) << c.what;
    // The prefix goes as far as "start [" to leave other messages about the same thread out of the
    // comparison.
    auto disagreements = MessagesStartingWith(scan.NewMessages(), L"Thread [" + Id(thread.id) + L"] start [");
    if (c.disagreement)
      EXPECT_EQ(disagreements, std::vector<std::wstring>{L"Thread [" + Id(thread.id) + L"] " +
                                                         c.disagreement(host, start)})
          << c.what;
    else
      EXPECT_TRUE(disagreements.empty()) << c.what;
  }
}

// Each case spoils one reading of a thread that would otherwise be reported. A reading that fails
// on a living thread makes the scan incomplete; a thread that has ended is logged but leaves the
// scan complete.
TEST(ThreadEvidence, AThreadTheScanCannotReadLeavesItIncompleteOneThatEndedDoesNot) {
  struct Case {
    const char* what;
    std::function<void(winsim::Thread& thread)> arrange;
    // The Debug.log line's end after "Thread [id] of process [pid] "; "" when the thread was read.
    std::function<std::wstring(winsim::Thread& thread)> logged;
    bool complete;
  };
  auto notJudged = [](const wchar_t* why) {
    // The pointer is captured by value and refers to a string literal, so it is still valid when
    // the case is checked later.
    return [why](winsim::Thread&) { return std::wstring(L"not judged: ") + why + L"\n"; };
  };
  auto ended = [](winsim::Thread&) { return std::wstring(L"ended during the scan\n"); };
  const Case cases[] = {
      {"read", [](winsim::Thread&) {}, nullptr, true},
      {"its DACL refuses the open", [](winsim::Thread& t) { t.fails.open = ERROR_ACCESS_DENIED; },
       notJudged(L"it cannot be opened [5]"), false},
      {"its start address cannot be queried",
       [](winsim::Thread& t) { t.fails.startAddressQuery = STATUS_ACCESS_DENIED; },
       notJudged(L"its start address cannot be read"), false},
      {"its information block cannot be queried", [](winsim::Thread& t) { t.fails.basicQuery = STATUS_ACCESS_DENIED; },
       notJudged(L"its stack base cannot be read"), false},
      {"its registers cannot be read", [](winsim::Thread& t) { t.fails.context = ERROR_ACCESS_DENIED; },
       notJudged(L"its registers cannot be read"), false},
      {"its stack pointer lies above its stack base",
       [](winsim::Thread& t) { t.context.Esp = static_cast<uint32_t>(t.stackBase + 0x40); },
       [](winsim::Thread& t) {
         // The pointer is 0x40 above the base, so there is no stack between the two to search for
         // a frame.
         return L"not judged: its stack pointer [" + Hex8(static_cast<uint32_t>(t.stackBase + 0x40)) +
                L"] lies above its stack base [" + Hex8(static_cast<uint32_t>(t.stackBase)) + L"]\n";
       },
       false},
      // The system's account of the stack decides where it ends, not the
      // base the thread's information block gives.
      {"its stack pointer lies outside the memory of its stack",
       [](winsim::Thread& t) { t.context.Esp = static_cast<uint32_t>(t.stackBase - 0x100000); },
       [](winsim::Thread& t) {
         // 0x100000 bytes below the base passes the comparison with the base, so this case needs
         // the system's account of the stack's memory to be caught.
         return L"not judged: the system does not show its stack pointer [" +
                Hex8(static_cast<uint32_t>(t.stackBase - 0x100000)) + L"] in a stack that ends at its stack base [" +
                Hex8(static_cast<uint32_t>(t.stackBase)) + L"]\n";
       },
       false},
      {"its information block gives a stack base inside its stack",
       [](winsim::Thread& t) { t.memory->WriteWord(t.teb + 4, static_cast<uint32_t>(t.stackBase - 0x40)); },
       [](winsim::Thread& t) {
         // Offset 4 of the 32-bit thread information block is its stack base. Only that word is
         // changed, so the message shows the altered base, 0x40 too low, beside an untouched stack
         // pointer.
         return L"not judged: the system does not show its stack pointer [" + Hex8(t.context.Esp) +
                L"] in a stack that ends at its stack base [" + Hex8(static_cast<uint32_t>(t.stackBase - 0x40)) +
                L"]\n";
       },
       false},
      {"it ended before it was opened", [](winsim::Thread& t) { t.onOpen = [&t](uint32_t) { t.End(0); }; }, ended,
       true},
      {"it ended while it was read",
       [](winsim::Thread& t) {
         // The same failure as in the registers case above. Only the end during the suspend tells
         // the two apart, so the scan must notice that the thread is gone before it calls it
         // unreadable.
         t.fails.context = ERROR_ACCESS_DENIED;
         t.onSuspend = [&t] { t.End(0); };
       },
       ended, true},
  };
  for (const Case& c : cases) {
    ScanMachine scan;
    scan.StartUp();
    winsim::Process& host = HostWithOrdinaryThread(scan.machine);
    // Read whole, it would be a worm thread.
    winsim::Thread& thread =
        AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(scan.machine), MapPrivateCode(host));
    // Applied to the finished thread, so the spoiled reading is all that separates it from a worm
    // thread.
    c.arrange(thread);

    // The one case without a log line is the control: its thread is reported, which shows that the
    // others go unreported because of their spoiled reading.
    const bool read = !c.logged;
    EXPECT_EQ(scan.Scan(), read ? 1 : 0) << c.what;
    EXPECT_EQ(scan.Complete(), c.complete ? 1 : 0) << c.what;
    const std::string console = scan.NewConsole();
    EXPECT_EQ(CountOf(console, kProcessesWarning), c.complete ? 0u : 1u) << c.what << "\n" << console;
    // The ordinary thread still carries the frames, so an unreadable neighbour must not make them
    // count as unknown.
    EXPECT_EQ(CountOf(console, kStartFramesWarning), 0u) << c.what;
    // Lines for threads not judged and for threads that ended both begin this way, so a wrong
    // choice between them shows in the comparison.
    auto lines = MessagesStartingWith(scan.NewMessages(),
                                      L"Thread [" + Id(thread.id) + L"] of process [" + Id(host.id) + L"] ");
    if (read)
      EXPECT_TRUE(lines.empty()) << c.what;
    else
      EXPECT_EQ(lines, std::vector<std::wstring>{L"Thread [" + Id(thread.id) + L"] of process [" + Id(host.id) +
                                                 L"] " + c.logged(thread)})
          << c.what;
    // A scan that gives up midway must still resume the thread, or it would leave the host's
    // thread frozen.
    EXPECT_EQ(thread.SuspendCount(), 0u) << c.what;
  }
}

// The list claims the start as in the larger-image case, but the system's answer about that memory
// fails. The claim alone must not clear the thread, and the missing answer must not convict it.
TEST(ThreadEvidence, AStartThatTheListClaimsButTheSystemWillNotPlaceIsNoEvidenceEitherWay) {
  ScanMachine scan;
  scan.StartUp();
  winsim::Process& host = HostWithOrdinaryThread(scan.machine);
  uint32_t code = MapPrivateCode(host);
  host.modules.front().size = 0x00E91000;
  // The refused range runs from the allocation's base, 0x40 below the start, to 0x1000 past it, so
  // the query for the start itself fails.
  host.virtualQueryFailure = {code - 0x40, code + 0x1000, ERROR_ACCESS_DENIED};
  winsim::Thread& thread = AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(scan.machine), code);

  EXPECT_EQ(scan.Scan(), 0);
  EXPECT_TRUE(scan.WormThreads().empty());
  EXPECT_EQ(scan.Complete(), 0);
  EXPECT_EQ(CountOf(scan.NewConsole(), kProcessesWarning), 1u);
  EXPECT_THAT(scan.NewMessages(), Contains(L"Thread [" + Id(thread.id) + L"] of process [" + Id(host.id) +
                                           L"] not judged: the system does not say what memory its start lies in\n"));
}

TEST(ThreadEvidence, AThreadThatCannotBeReadWithholdsTheVerdictOfAWholeRun) {
  support::WholeRun run;
  // The version table gives the ntdll frame for Windows 7, which is what both threads carry, so
  // the refused open alone spoils the run.
  SetVersion(run.machine, kWindows7);
  winsim::Process& host = HostWithOrdinaryThread(run.machine);
  AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(run.machine), MapPrivateCode(host))
      .fails.open = ERROR_ACCESS_DENIED;
  run.WriteOptions("[options]\r\nExitCodes=1\r\n");

  // With ExitCodes=1 an incomplete scan ends with 3. Console, exit code and summary must agree
  // that no verdict was reached.
  EXPECT_EQ(run.Run(), 3);
  const std::string console = run.ConsoleBytes();
  EXPECT_EQ(CountOf(console, kProcessesWarning), 1u) << console;
  EXPECT_THAT(console, Not(HasSubstr("Congratulations"))) << console;
  EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
              HasSubstr("\"verdict\": \"incomplete\""));
}

// Frames the 32-bit build found for itself but that no host's thread
// carries, or whose return lies outside ntdll.dll and kernel32.dll there,
// are not this host's: the start-frames warning, no thread of it judged.
TEST(ThreadEvidence, StartFramesThatDoNotHoldForAHostAreTakenAsUnknownForIt) {
  struct Case {
    const char* what;
    Version version;
    // Changes the tool's own stacks before the discovery reads them.
    std::function<void(winsim::Machine& machine)> misleadDiscovery;
    // When false, the thread in private code stays without a frame and no framed thread is added
    // beside it.
    bool hostThreadsFramed;
    std::function<std::wstring(const winsim::Process& host)> logged;
  };
  const Case cases[] = {
      {"frames that hold", kXp, nullptr, true, nullptr},
      {"no thread of the host carries them", kWindows7, nullptr, false,
       [](const winsim::Process& host) {
         return L"No thread of process [" + Id(host.id) +
                L"] carries the start frames, so they are taken as unknown for it\n";
       }},
      {"the process-start return lies in the host's image", kXp,
       [](winsim::Machine& machine) { machine.processes.Self().MainThread().SetStackWord(15, 0x00401234); }, true,
       [](const winsim::Process& host) {
         // Word 15 from the stack base is where the XP rule looks for the process-start return.
         // The tool's own stack now holds 0x00401234 there, an address in the host's image at
         // 0x00400000, so the rule learned from it cannot fit the host.
         return L"Start frames do not fit process [" + Id(host.id) +
                L"]: return [00401234] lies in neither its ntdll.dll nor its kernel32.dll, so no thread of it is "
                L"judged\n";
       }},
  };
  for (const Case& c : cases) {
    ScanMachine scan;
    SetVersion(scan.machine, c.version);
    // Has to come before StartUp(), since a changed stack word is of no use once the frames have
    // been read.
    if (c.misleadDiscovery) c.misleadDiscovery(scan.machine);
    scan.StartUp(c.version);
    winsim::Process& host = AddServiceHost(scan.machine);
    const Frame frame = WormFrameFor(c.version);
    const uint32_t reference = ReferenceFor(scan.machine, c.version);
    winsim::Thread& worm = host.AddThread(MapPrivateCode(host));
    if (c.hostThreadsFramed) {
      LayOutFrame(worm, frame, reference, static_cast<uint32_t>(worm.startAddress));
      // The ordinary thread starts inside the image, so in the case that holds only the worm is
      // counted and Scan() returns 1.
      AddFramedThread(host, frame, reference, static_cast<uint32_t>(host.modules.front().base + 0x1000));
    }

    // An entry without a log line is the one whose frames hold. In the others the thread in
    // private code is still there, but without frames to judge it by, the result is 0 and
    // incomplete.
    EXPECT_EQ(scan.Scan(), c.logged ? 0 : 1) << c.what;
    EXPECT_EQ(scan.Complete(), c.logged ? 0 : 1) << c.what;
    const std::string console = scan.NewConsole();
    EXPECT_EQ(CountOf(console, kStartFramesWarning), c.logged ? 1u : 0u) << c.what << "\n" << console;
    // The threads themselves could be read, so this warning would name the wrong reason.
    EXPECT_EQ(CountOf(console, kProcessesWarning), 0u) << c.what;
    auto messages = scan.NewMessages();
    if (c.logged) {
      EXPECT_THAT(messages, Contains(c.logged(host))) << c.what;
      EXPECT_TRUE(scan.WormThreads().empty()) << c.what;
    }
  }
}

}  // namespace
