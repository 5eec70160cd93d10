// The rules by which the top of a thread's stack shows a regular start of
// the system, one for each width of thread, and the one matcher that
// applies them: a return address into the system at a fixed depth, and the
// thread's start address at another.
#pragma once
#include <cstddef>
#include <cstdint>

// One frame: the word `returnDepth` words below the top holds `reference`,
// and the start address lies `argumentDepth` words below the top.
struct FrameTest {
  uint64_t reference;
  int32_t returnDepth;
  int32_t argumentDepth;
};

struct StartFrameRule {
  enum Source {
    kNone,          // frames not known: nothing matches
    kVersionTable,  // the version table's process-start and thread-start frames
    kLearned,       // the one frame learned from a thread of the tool's own
  };
  Source source = kNone;
  // Depths count from the highest non-zero word (the version table's frames
  // of Vista to Windows 7), else from the stack base.
  bool fromHighestWord = false;
  // Tried in order; a reference of 0 (none was learnt) matches nothing, as
  // a zero word at that depth is common.
  FrameTest frames[2] = {};
};

// The rule for threads of a 64-bit process (`wide`) or of a 32-bit one: in
// the 32-bit build this run's own discovery; in the 64-bit build the frame
// it learned for 64-bit threads and the 32-bit frames handed over to it.
StartFrameRule StartFrameRuleFor(bool wide);

// Whether `stack` (words from the stack pointer up, `count` of them below
// the stack base) holds a start frame of `rule`; its start address then.
bool MatchStartFrame(const uint64_t* stack, size_t count, const StartFrameRule& rule, uint64_t& startAddress);
