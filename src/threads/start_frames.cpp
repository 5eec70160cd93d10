/*
 * Chooses the start-frame rule for a thread's width and tests a copied stack against it. Rules
 * come from a learned layout, the version table's values in CSystemInfo, or the frames handed over
 * to the 64-bit build. MatchStartFrame fixes the top that depths count from, then tries the rule's
 * frames in order. Discovery has to run first, as a rule built without its results matches
 * nothing.
 */
#include "threads/start_frames.h"

#include "platform/process_width.h"
#include "threads/learn_start_frames.h"
#include "threads/start_frame_hand_over.h"
#include "threads/system_info.h"

namespace {

StartFrameRule LearnedRule(const LearnedStartFrames* learned) {
  StartFrameRule rule;
  if (!learned) return rule;
  rule.source = StartFrameRule::kLearned;
  rule.frames[0] = {learned->returnAddress, learned->returnDepth, learned->startDepth};
  return rule;
}

// The 32-bit build's own: a learned layout where the version table gave none.
StartFrameRule OwnRule32() {
  // A learned layout wins over the version table whenever there is one.
  if (const LearnedStartFrames* learned = GetLearnedStartFrames()) return LearnedRule(learned);
  const CSystemInfo& system = *CSystemInfo::GetInstance();
  StartFrameRule rule;
  rule.source = StartFrameRule::kVersionTable;
  rule.fromHighestWord = system.Row().frames == StartFrameKind::kFromHighestWord;
  rule.frames[0] = {system.processStartReference, system.processStartReturnDepth, system.processStartArgumentDepth};
  rule.frames[1] = {system.threadStartReference, system.threadStartReturnDepth, system.threadStartArgumentDepth};
  return rule;
}

bool MatchFrame(const uint64_t* stack, size_t count, size_t top, const FrameTest& frame, uint64_t& startAddress) {
  if (frame.reference == 0) return false;
  // Signed arithmetic lets a depth greater than `top` go negative and fail the range check instead
  // of wrapping. With top 10 and return depth 3 the slot is 7.
  long long slot = static_cast<long long>(top) - frame.returnDepth;
  long long argument = static_cast<long long>(top) - frame.argumentDepth;
  // The word at the stack pointer itself is never a return slot.
  if (slot <= 0 || slot >= static_cast<long long>(count) || argument < 0 ||
      argument >= static_cast<long long>(count))
    return false;
  if (stack[slot] != frame.reference) return false;
  startAddress = stack[argument];
  return true;
}

}  // namespace

StartFrameRule StartFrameRuleFor(bool wide) {
  if (!platform::kBuild64Bit) return wide ? StartFrameRule() : OwnRule32();
  return wide ? LearnedRule(GetLearnedStartFrames()) : HandedOverStartFrames();
}

bool MatchStartFrame(const uint64_t* stack, size_t count, const StartFrameRule& rule, uint64_t& startAddress) {
  // For depths from the stack base the top is one past the last word, so depth 1 is stack[count -
  // 1].
  size_t top = count;
  if (rule.fromHighestWord && top > 0) {
    // Here the top is the index of the highest non-zero word itself: {5, 0, 7, 0, 0} gives 2. A
    // stack of zeros ends at 0, which leaves no valid return slot.
    do --top;
    while (top > 0 && stack[top] == 0);
  }
  for (const FrameTest& frame : rule.frames)
    if (MatchFrame(stack, count, top, frame, startAddress)) return true;
  return false;
}
