// The 64-bit build judges a thread of either width on what the system
// shows: a start is inside a module only where that module's image is
// mapped (a loader list that claims more, a listed module over private
// memory, or a start at the image's very end, clears nothing), and a thread
// it cannot open, whose start address or registers it cannot read, whose
// stack pointer lies above its stack base, or whose stack base is not where
// the system shows its stack end, makes the scan incomplete, while one that
// ended meanwhile does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "winsim/api/ntdll.h"
#include "x64/thread_hosts64.h"

namespace {

using namespace x64_threads;

// A thread added to a host, with the host's frame, whose start is `start`.
winsim::Thread& AddThreadAt(winsim::Machine& machine, winsim::Process& host, uint64_t start) {
  winsim::Thread& thread = host.AddThread(start);
  winsim::LayOutStartFrame(machine, thread, winsim::StartFrames::kWine);
  return thread;
}

// Private executable memory right after the host's image; its first address.
uint64_t MapAfterImage(winsim::Process& host) {
  const winsim::Module& image = host.modules.front();
  const uint64_t end = image.base + image.size;
  EXPECT_EQ(host.memory.FindFree(0x10000, end), end);
  host.memory.Map(end, 0x10000, PAGE_EXECUTE_READWRITE);
  return end;
}

TEST(ThreadEvidence64, EachWidthsThreadsAreJudgedOnWhatTheSystemShows) {
  struct Case {
    const char* what;
    // Arranges the host; returns the start of the thread the case is about.
    std::function<uint64_t(winsim::Process& host)> start;
    std::function<void(winsim::Thread& thread)> arrange;
    bool found;     // that thread is reported as the worm's
    bool complete;  // no processes warning
    // The start of the Debug.log line the case gives about that thread; empty for none.
    std::function<std::wstring(const winsim::Thread& thread, int digits)> logged;
  };
  auto afterImage = [](winsim::Process& host) { return MapAfterImage(host) + 0x40; };
  const Case cases[] = {
      {"the loader list claims a larger image",
       [](winsim::Process& host) {
         uint64_t start = MapAfterImage(host) + 0x40;
         host.modules.front().size += 0x20000;
         return start;
       },
       [](winsim::Thread&) {}, true, true,
       [](const winsim::Thread& t, int digits) {
         return L"Thread [" + std::to_wstring(t.id) + L"] start [" + Hex(t.startAddress, digits) +
                L"]: the module list says [";
       }},
      {"a start exactly at base + SizeOfImage", [](winsim::Process& host) { return MapAfterImage(host); },
       [](winsim::Thread&) {}, true, true, nullptr},
      {"a listed module over memory that maps no image",
       [](winsim::Process& host) {
         const uint64_t base = MapAfterImage(host);
         host.memory.Unmap(base);
         host.AddModule(L"C:\\Windows\\system32\\rdrel.dll", base, 0x10000);
         host.memory.Unmap(base);
         host.memory.Map(base, 0x10000, PAGE_EXECUTE_READWRITE);
         return base + 0x40;
       },
       [](winsim::Thread&) {}, true, true,
       [](const winsim::Thread& t, int digits) {
         return L"Thread [" + std::to_wstring(t.id) + L"] start [" + Hex(t.startAddress, digits) +
                L"]: the module list says [C:\\Windows\\system32\\rdrel.dll] [";
       }},
      {"its start address cannot be queried", afterImage,
       [](winsim::Thread& t) { t.fails.startAddressQuery = STATUS_ACCESS_DENIED; }, false, false,
       [](const winsim::Thread& t, int) {
         return L"Thread [" + std::to_wstring(t.id) + L"] of process [" + std::to_wstring(t.ownerId) +
                L"] not judged: its start address cannot be read\n";
       }},
      {"its registers cannot be read", afterImage, [](winsim::Thread& t) { t.fails.context = ERROR_ACCESS_DENIED; },
       false, false,
       [](const winsim::Thread& t, int) {
         return L"Thread [" + std::to_wstring(t.id) + L"] of process [" + std::to_wstring(t.ownerId) +
                L"] not judged: its registers cannot be read\n";
       }},
      {"a DACL that lets nobody open it", afterImage,
       [](winsim::Thread& t) { t.fails.open = ERROR_ACCESS_DENIED; }, false, false,
       [](const winsim::Thread& t, int) {
         return L"Thread [" + std::to_wstring(t.id) + L"] of process [" + std::to_wstring(t.ownerId) +
                L"] not judged: it cannot be opened [5]\n";
       }},
      {"its stack pointer above its stack base", afterImage,
       [](winsim::Thread& t) {
         if (winsim::IsNative64(t.kind))
           t.context64.Rsp = t.stackBase + 0x80;
         else
           t.context.Esp = static_cast<uint32_t>(t.stackBase + 0x40);
       },
       false, false,
       [](const winsim::Thread& t, int) {
         return L"Thread [" + std::to_wstring(t.id) + L"] of process [" + std::to_wstring(t.ownerId) +
                L"] not judged: its stack pointer [";
       }},
      {"its information block gives a stack base inside its stack", afterImage,
       [](winsim::Thread& t) {
         if (winsim::IsNative64(t.kind))
           t.memory->WriteQuad(t.teb + 8, t.stackBase - 0x80);
         else
           t.memory->WriteWord(t.teb + 4, static_cast<uint32_t>(t.stackBase - 0x40));
       },
       false, false,
       [](const winsim::Thread& t, int) {
         return L"Thread [" + std::to_wstring(t.id) + L"] of process [" + std::to_wstring(t.ownerId) +
                L"] not judged: the system does not show its stack pointer [";
       }},
      {"it ended before it was opened", afterImage,
       [](winsim::Thread& t) { t.onOpen = [&t](uint32_t) { t.End(0); }; }, false, true,
       [](const winsim::Thread& t, int) {
         return L"Thread [" + std::to_wstring(t.id) + L"] of process [" + std::to_wstring(t.ownerId) +
                L"] ended during the scan\n";
       }},
  };
  for (winsim::ProcessKind kind : {winsim::ProcessKind::k64Bit, winsim::ProcessKind::kWow64}) {
    const bool native = kind == winsim::ProcessKind::k64Bit;
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (native ? ", native host" : ", WOW64 host");
      support::WholeRun run;
      HandOver(run.machine, WineHandOver(run.machine));
      Host host = AddHost(run.machine, kind);
      winsim::Thread& thread = AddThreadAt(run.machine, host.process, c.start(host.process));
      c.arrange(thread);
      run.WriteOptions("[options]\r\nExitCodes=1\r\n");

      // The host's own worm thread is found in every case: exit 1.
      EXPECT_EQ(run.Run(), 1) << what;
      const std::string console = run.ConsoleBytes();
      EXPECT_TRUE(Has(console, Found(host.worm))) << what << "\n" << console;
      EXPECT_EQ(Has(console, Found(thread)), c.found) << what << "\n" << console;
      EXPECT_EQ(CountOf(console, kProcessesWarning), c.complete ? 0u : 1u) << what << "\n" << console;
      EXPECT_FALSE(Has(console, kStartFramesWarning)) << what;
      if (c.logged) {
        const std::wstring prefix = c.logged(thread, native ? 16 : 8);
        bool logged = false;
        for (const std::wstring& message : run.DebugMessages())
          logged = logged || message.compare(0, prefix.size(), prefix) == 0;
        EXPECT_TRUE(logged) << what;
      }
      EXPECT_FALSE(host.ordinary.Ended()) << what;
      EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << what;
    }
  }
}

}  // namespace
