// Ending the listed worm threads: the messages, the failures, an id that no
// longer names the thread found, and the priority of the walk.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "thread_scan_fixture.h"
#include "threads/terminate_worm_threads.h"
#include "winsim/api/ntdll.h"
#include "winsim/processes/process_layout.h"

namespace {

using namespace threads_scenario;

// Ends the threads that a scan has listed and checks the log, the console, the rights asked for
// and the priority of the calling thread. Each test starts the tool on a simulated machine, adds a
// service host with a thread that has an ntdll start frame or the frame of its system and starts
// in private code, and scans so that the thread is listed. Only then does it introduce a fault or
// a change, since the scan itself has to find the thread intact. TerminateWormThreads then walks
// that list, which the scan and the termination share.
winsim::Thread& AddWorm(ScanMachine& scan, winsim::Process& host) {
  return AddFramedThread(host, Frame::kNtdllThread, winsim::NtdllStartReturn(scan.machine), MapPrivateCode(host));
}

TEST_F(ThreadScanTest, TerminatesEveryListedThreadAndRestoresThePriority) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  winsim::Thread& first = AddWorm(*this, host);
  winsim::Thread& refused = AddWorm(*this, host);
  // This thread can be opened but not ended, which gives the "failed" message; the next one cannot
  // even be opened, which gives a different message.
  refused.fails.terminate = ERROR_ACCESS_DENIED;
  winsim::Thread& unopenable = AddWorm(*this, host);
  // Two pairs select the host, so each thread is listed twice.
  ASSERT_EQ(Scan({{L"-k netsvcs", L"svchost.exe"}, {L"", L"svchost.exe"}}), 1);
  // Set after the scan, which has to open the thread to list it.
  unopenable.fails.open = ERROR_INVALID_PARAMETER;
  // The results are dropped on purpose: this call and the next one consume the scan's output, so
  // that the later calls return only what the termination adds.
  NewMessages();
  NewConsole();
  // A priority other than normal, so that putting back the old value can be told from merely
  // setting the normal one.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);

  // The result is 1 although one thread cannot be ended and another cannot be opened: a failure
  // does not stop the walk or change the result.
  EXPECT_EQ(TerminateWormThreads(), 1);
  std::wstring f = std::to_wstring(first.id), r = std::to_wstring(refused.id), u = std::to_wstring(unopenable.id);
  EXPECT_EQ(NewMessages(), (std::vector<std::wstring>{
                               L"Terminate thread [" + f + L"] ", L"success\n",
                               L"Terminate thread [" + r + L"] ", L"failed\n",
                               L"OpenThread fail [" + u + L"] [87]\n",
                               // The second time the ended thread is gone.
                               L"OpenThread fail [" + f + L"] [87]\n",
                               L"Terminate thread [" + r + L"] ", L"failed\n",
                               L"OpenThread fail [" + u + L"] [87]\n",
                           }));
  std::string failed = "Terminate thread [" + std::to_string(refused.id) + "] failed\r\n";
  // The console gets the outcome of each termination tried, here one success and two failures. The
  // failed opens appear only in the log.
  EXPECT_EQ(NewConsole(), "Terminate thread [" + std::to_string(first.id) + "] success\r\n" + failed + failed);
  EXPECT_TRUE(first.Ended());
  EXPECT_FALSE(refused.Ended());
  EXPECT_FALSE(unopenable.Ended());
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  // The first entry is the test's own call above; the walk adds the other two, up to time-critical
  // and back.
  EXPECT_EQ(machine.processes.Self().MainThread().RequestedPriorities(),
            (std::vector<int>{THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_TIME_CRITICAL,
                              THREAD_PRIORITY_BELOW_NORMAL}));
  // The list keeps every id.
  EXPECT_EQ(WormThreads().size(), 6u);
  EXPECT_THAT(machine.OpenResources(), testing::Each(testing::HasSubstr("ZelvaneLog")));
}

// The rights asked for in the opens of one kind, and the ids opened.
std::set<DWORD> AccessAsked(const winsim::Machine& machine, winsim::ObjectOpen::Kind kind, std::set<uint32_t>* ids) {
  // Sets drop repeats, so a single element in the result proves that all opens of this kind asked
  // for the same rights. The ids are added to the caller's set, which must not be null.
  std::set<DWORD> access;
  for (const winsim::ObjectOpen& open : machine.processes.opens) {
    if (open.kind != kind) continue;
    access.insert(open.access);
    ids->insert(open.id);
  }
  return access;
}

TEST(TerminateWormThreads, OnEverySystemProcessesAndThreadsAreOpenedWithRightsItKnowsAndTheWormsEnd) {
  for (const Version& version : {kXp, k2003, kVista, kWindows7}) {
    ScanMachine scan;
    scan.StartUp(version);
    winsim::Process& host = AddServiceHost(scan.machine);
    winsim::Thread& worm =
        AddFramedThread(host, WormFrameFor(version), ReferenceFor(scan.machine, version), MapPrivateCode(host));
    // Forgets the opens made during start-up, so that the checks below see the scan's alone.
    scan.machine.processes.opens.clear();
    ASSERT_EQ(scan.Scan(), 1) << version.name;
    // PROCESS_QUERY_INFORMATION, PROCESS_VM_READ and PROCESS_TERMINATE; THREAD_ALL_ACCESS as XP knows it.
    std::set<uint32_t> processes, threads;
    // 0x400 + 0x10 + 0x1 = 0x411 for the three rights named above.
    EXPECT_EQ(AccessAsked(scan.machine, winsim::ObjectOpen::kProcess, &processes), std::set<DWORD>{0x411})
        << version.name;
    // Newer SDK headers define THREAD_ALL_ACCESS as 0x1FFFFF, with bits that XP and 2003 refuse,
    // so the older value has to be asked for on every system.
    EXPECT_EQ(AccessAsked(scan.machine, winsim::ObjectOpen::kThread, &threads), std::set<DWORD>{0x1F03FF})
        << version.name;
    // Only membership is checked, because the scan may open other processes too. The thread ids
    // below are compared exactly: no thread outside the host is opened.
    EXPECT_EQ(processes.count(host.id), 1u) << version.name;
    EXPECT_EQ(threads, (std::set<uint32_t>{host.MainThread().id, worm.id})) << version.name;

    scan.machine.processes.opens.clear();
    scan.NewConsole();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(TerminateWormThreads(), 1) << version.name;
    // One open in all: the thread is checked and ended through the same handle, and the process is
    // not opened again. Between two opens the id could pass to another thread.
    EXPECT_EQ(scan.machine.processes.opens,
              (std::vector<winsim::ObjectOpen>{{winsim::ObjectOpen::kThread, worm.id, 0x1F03FF}}))
        << version.name;
    EXPECT_EQ(scan.NewConsole(), "Terminate thread [" + std::to_string(worm.id) + "] success\r\n") << version.name;
    // Ended with exit code 0, while the tool's thread ran at time-critical priority, which it has no more.
    ASSERT_EQ(scan.machine.processes.terminations.size(), 1u) << version.name;
    const winsim::ThreadTermination& ended = scan.machine.processes.terminations.front();
    EXPECT_EQ(ended.threadId, worm.id) << version.name;
    EXPECT_EQ(ended.exitCode, 0u) << version.name;
    EXPECT_EQ(ended.callerPriority, THREAD_PRIORITY_TIME_CRITICAL) << version.name;
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL) << version.name;
    EXPECT_TRUE(worm.Ended()) << version.name;
  }
}

TEST(TerminateWormThreads, AThreadThatIsNoLongerTheOneFoundIsLeftAlone) {
  // After the scan: what now answers to the listed id.
  using Change = std::function<winsim::Thread&(ScanMachine&, winsim::Process& host, winsim::Thread& worm)>;
  struct {
    const char* what;
    Change change;
  } cases[] = {
      {"its id handed to a thread of another process",
       [](ScanMachine& scan, winsim::Process&, winsim::Thread& worm) -> winsim::Thread& {
         // The old thread is ended first, as an id can pass to a new thread only once it is free.
         worm.End(0);
         winsim::Process& other = scan.machine.processes.Add(L"C:\\WINDOWS\\system32\\spoolsv.exe", L"spoolsv.exe");
         // The start address is kept the same, so only the owning process can give the new thread
         // away.
         return winsim::AddThreadWithId(other, worm.id, worm.startAddress);
       }},
      {"its id handed to a thread of its process with another start",
       [](ScanMachine&, winsim::Process& host, winsim::Thread& worm) -> winsim::Thread& {
         worm.End(0);
         // Here the process matches and only the start address differs.
         return winsim::AddThreadWithId(host, worm.id, host.modules.front().base + 0x1000);
       }},
      {"its process cannot be queried",
       [](ScanMachine&, winsim::Process&, winsim::Thread& worm) -> winsim::Thread& {
         // If the owner cannot be confirmed, the thread counts as a different one; the same holds
         // for the start address in the next case.
         worm.fails.basicQuery = STATUS_ACCESS_DENIED;
         return worm;
       }},
      {"its start address cannot be queried",
       [](ScanMachine&, winsim::Process&, winsim::Thread& worm) -> winsim::Thread& {
         worm.fails.startAddressQuery = STATUS_ACCESS_DENIED;
         return worm;
       }},
  };
  for (const auto& c : cases) {
    ScanMachine scan;
    scan.StartUp();
    winsim::Process& host = AddServiceHost(scan.machine);
    winsim::Thread& worm = AddWorm(scan, host);
    ASSERT_EQ(scan.Scan(), 1) << c.what;
    winsim::Thread& now = c.change(scan, host, worm);
    scan.NewMessages();
    scan.NewConsole();

    // Leaving a thread alone does not change the result, which is 1 as after a termination.
    EXPECT_EQ(TerminateWormThreads(), 1) << c.what;
    std::wstring id = std::to_wstring(worm.id);
    EXPECT_EQ(scan.NewMessages(), (std::vector<std::wstring>{
                                      L"Terminate thread [" + id + L"] ", L"failed\n",
                                      L"Thread [" + id + L"] is no longer the thread found in process [" +
                                          std::to_wstring(host.id) + L"], so it was not terminated.\n",
                                  }))
        << c.what;
    EXPECT_EQ(scan.NewConsole(), "Terminate thread [" + std::to_string(worm.id) + "] failed\r\n") << c.what;
    // In the first two cases this is the new holder of the id, in the last two the worm itself.
    EXPECT_FALSE(now.Ended()) << c.what;
    EXPECT_THAT(scan.machine.OpenResources(), testing::Each(testing::HasSubstr("ZelvaneLog"))) << c.what;
  }
}

TEST_F(ThreadScanTest, APriorityThatCannotBeReadIsNotSetBack) {
  StartUp();
  winsim::Process& host = AddServiceHost(machine);
  winsim::Thread& worm = AddWorm(*this, host);
  ASSERT_EQ(Scan(), 1);
  winsim::Thread& self = machine.processes.Self().MainThread();
  // Set after the scan, so that only the walk meets the failure.
  self.fails.priority = ERROR_ACCESS_DENIED;
  EXPECT_EQ(TerminateWormThreads(), 1);
  // The raised priority is a help, not a condition: the thread is ended without it.
  EXPECT_TRUE(worm.Ended());
  // Neither raised, since it could not be put back, nor "restored" to the error value.
  EXPECT_TRUE(self.RequestedPriorities().empty());
  EXPECT_EQ(self.Priority(), THREAD_PRIORITY_NORMAL);
}

}  // namespace
