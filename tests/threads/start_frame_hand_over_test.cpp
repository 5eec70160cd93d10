// The text in which the 32-bit tool hands its start frames to the 64-bit
// build: what it learns on each kind of system, that learning it shows
// nothing on the console and writes no log, and that the reader takes only
// what the 32-bit tool writes.
#include <gtest/gtest.h>

#include "support/left_open.h"
#include "thread_scenarios.h"
#include "threads/start_frame_hand_over.h"

namespace {

using threads_scenario::Hex8;

std::wstring Address(uint32_t value) { return L"0x" + Hex8(value); }

TEST(LearnStartFramesToHandOver, NamesTheVersionTablesFramesOrTheLearnedOneAndPrintsNothing) {
  struct {
    const char* name;
    void (*arrange)(winsim::Machine& machine);
    std::wstring (*expected)(winsim::Machine& machine);
  } cases[] = {
      {"Windows 7: the ntdll frame below the highest word", [](winsim::Machine&) {},
       [](winsim::Machine& m) {
         std::wstring ntdll = Address(winsim::NtdllStartReturn(m));
         return L"v1 table top " + ntdll + L" 7 0 " + ntdll + L" 8 1";
       }},
      {"XP under WOW64: kernel32's frames below the stack base, the thread's 17 deep",
       [](winsim::Machine& m) {
         threads_scenario::SetVersion(m, threads_scenario::kXp);
         winsim::SystemOf(m).wow64 = true;
       },
       [](winsim::Machine& m) {
         return L"v1 table base " + Address(winsim::ProcessStartReturn(m)) + L" 15 2 " +
                Address(winsim::ThreadStartReturn(m)) + L" 17 3";
       }},
      {"Wine: the version table gives nothing, the calibration thread's frame",
       [](winsim::Machine& m) { winsim::UseStartFrames(m, winsim::StartFrames::kWine); },
       [](winsim::Machine& m) {
         return L"v1 learned " + Address(winsim::StartFrameReturn(m, winsim::StartFrames::kWine)) + L" 7 3";
       }},
      {"nothing known: no thread query", 
       [](winsim::Machine& m) {
         threads_scenario::SetVersion(m, threads_scenario::kXp);
         m.processes.RemoveLibraryFunction(L"ntdll.dll", "NtQueryInformationThread");
       },
       [](winsim::Machine&) { return std::wstring(); }},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    support::AttachConsole(machine);
    winsim::SystemOf(machine);
    c.arrange(machine);
    EXPECT_EQ(LearnStartFramesToHandOver(), c.expected(machine)) << c.name;
    // Before the launcher's logs exist: not even the warning of frames not known.
    EXPECT_EQ(support::ConsoleOutput(machine), "") << c.name;
    EXPECT_FALSE(machine.files.Exists(L"C:\\work\\ZelvaneLog")) << c.name;
    EXPECT_TRUE(support::LeftOpenBeyond(machine, {}).empty()) << c.name;
  }
}

TEST(StartFrameText, TheReaderTakesWhatThe32BitToolWritesAndNothingElse) {
  winsim::Machine machine;
  winsim::UseStartFrames(machine, winsim::StartFrames::kWine);
  const std::wstring learned = LearnStartFramesToHandOver();
  const std::wstring table = L"v1 table base 0x7c817077 15 2 0x7c80b729 17 3";
  for (const std::wstring& text : {learned, table}) {
    StartFrameRule rule;
    ASSERT_TRUE(ParseStartFrameText(text, rule)) << testing::PrintToString(text);
    EXPECT_EQ(StartFrameText(rule), text);
  }
  const wchar_t* refused[] = {
      L"",
      L"v2 learned 0x7bc5c9e0 7 3",
      L"v1 learned 0x7bc5c9e0 7 3 ",
      L"v1  learned 0x7bc5c9e0 7 3",
      L"v1 learned 0x7BC5C9E0 7 3",
      L"v1 learned 0x7bc5c9e 7 3",
      L"v1 learned 7bc5c9e0 7 3",
      L"v1 learned 0x7bc5c9e0 07 3",
      L"v1 learned 0x7bc5c9e0 -7 3",
      L"v1 learned 0x7bc5c9e0 7",
      L"v1 learned 0x00000000 7 3",  // no return address
      L"v1 learned 0x7bc5c9e0 3 7",  // the return above the start
      L"v1 learned 0x7bc5c9e0 33 3",  // deeper than the calibration looks
      L"v1 table side 0x7c817077 15 2 0x7c80b729 17 3",
      L"v1 table base 0x7c817077 15 2 0x00000000 17 3",  // no thread-start reference
      L"v1 table base 0x7c817077 0 2 0x7c80b729 17 3",   // a return slot at the top itself
      L"v1 table base 0x7c817077 15 2 0x7c80b729 17",
  };
  for (const wchar_t* text : refused) {
    StartFrameRule rule;
    rule.source = StartFrameRule::kLearned;
    rule.frames[0] = {0x1234, 5, 1};
    EXPECT_FALSE(ParseStartFrameText(text, rule)) << testing::PrintToString(std::wstring(text));
    EXPECT_EQ(StartFrameText(rule), L"v1 learned 0x00001234 5 1") << "changed by a refused text";
  }
}

}  // namespace
