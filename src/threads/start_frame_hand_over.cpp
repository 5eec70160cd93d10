/*
 * Turns a 32-bit start-frame rule into text and back, so that one process can learn it and another
 * use it. The sending side runs version query, layout and discovery, then formats the resulting
 * rule. The receiving side reads the environment variable, parses it strictly and keeps the rule
 * in g_HandedOverFrames, from where StartFrameRuleFor fetches it for 32-bit threads in the 64-bit
 * build. TakeOverStartFrames must therefore run before such a rule is asked for; until then, or
 * after it fails, the kept rule has source kNone and matches nothing.
 */
#include "threads/start_frame_hand_over.h"

#include <vector>

#include "log/debug_agent.h"
#include "platform/format.h"
#include "platform/process_wide.h"
#include "platform/process_width.h"
#include "platform/win32.h"
#include "threads/start_routine.h"
#include "threads/system_info.h"

const wchar_t kStartFramesVariable[] = L"KARVELON_START_FRAMES32";

namespace {

const wchar_t kVersion[] = L"v1";
// A learned 32-bit frame lies within the calibration thread's 32 words.
const int32_t kLearnedDepthLimit = 32;
// The largest depth ParseDepth can accept, as it takes two digits at most.
const int32_t kDepthLimit = 99;

platform::ProcessWide<StartFrameRule> g_HandedOverFrames;

// Splits at every single space and keeps empty fields, so "a  b" gives "a", "" and "b". A doubled
// or trailing space thus changes the field count and the text is refused.
std::vector<std::wstring> Fields(const std::wstring& text) {
  std::vector<std::wstring> fields;
  size_t at = 0;
  while (true) {
    size_t space = text.find(L' ', at);
    fields.push_back(text.substr(at, space == std::wstring::npos ? std::wstring::npos : space - at));
    if (space == std::wstring::npos) return fields;
    at = space + 1;
  }
}

// "0x" and exactly 8 lower-case hexadecimal digits.
bool ParseAddress(const std::wstring& field, uint64_t& value) {
  if (field.size() != 10 || field[0] != L'0' || field[1] != L'x') return false;
  value = 0;
  for (size_t k = 2; k < field.size(); ++k) {
    wchar_t c = field[k];
    int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
    if (digit < 0) return false;
    // Each digit shifts the value by four bits: "0x0000001f" passes 1 and ends as 1 * 16 + 15 =
    // 31.
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

// A decimal 0..kDepthLimit without sign or leading zeros.
bool ParseDepth(const std::wstring& field, int32_t& value) {
  // "0" and "12" pass this line; "07" and "100" do not. A sign is caught by the digit check below.
  if (field.empty() || field.size() > 2 || (field.size() > 1 && field[0] == L'0')) return false;
  value = 0;
  for (wchar_t c : field) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  return value <= kDepthLimit;
}

// Reads three fields from `at` on without checking that they exist, so the caller tests the count
// first. On failure `frame` may be partly filled. A return depth of 0 is refused because it would
// name the top itself, not a word below it.
bool ParseFrame(const std::vector<std::wstring>& fields, size_t at, FrameTest& frame) {
  return ParseAddress(fields[at], frame.reference) && ParseDepth(fields[at + 1], frame.returnDepth) &&
         ParseDepth(fields[at + 2], frame.argumentDepth) && frame.returnDepth > 0;
}

void LogTakenOver(const StartFrameRule& rule) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  const FrameTest& first = rule.frames[0];
  if (rule.source == StartFrameRule::kLearned) {
    log->Print(0, L"32-bit start frames handed over: return 0x%08x at depth %d, start address at depth %d\n",
               static_cast<uint32_t>(first.reference), first.returnDepth, first.argumentDepth);
    return;
  }
  // Past the return above the rule is a table rule, the form that fills both frames.
  const FrameTest& second = rule.frames[1];
  log->Print(0,
             L"32-bit start frames handed over: BaseProcessStart 0x%08x at depth %d, start address at depth %d; "
             L"BaseThreadStart 0x%08x at depth %d, start address at depth %d; below the %s\n",
             static_cast<uint32_t>(first.reference), first.returnDepth, first.argumentDepth,
             static_cast<uint32_t>(second.reference), second.returnDepth, second.argumentDepth,
             rule.fromHighestWord ? L"highest non-zero word" : L"stack base");
}

}  // namespace

std::wstring StartFrameText(const StartFrameRule& rule) {
  const FrameTest& first = rule.frames[0];
  const FrameTest& second = rule.frames[1];
  // Zeroed, so a rule of source kNone falls through both branches and yields an empty string.
  wchar_t text[128] = {};
  if (rule.source == StartFrameRule::kLearned)
    platform::FormatWide(text, 128, L"%s learned 0x%08x %d %d", kVersion, static_cast<uint32_t>(first.reference),
                         first.returnDepth, first.argumentDepth);
  else if (rule.source == StartFrameRule::kVersionTable)
    platform::FormatWide(text, 128, L"%s table %s 0x%08x %d %d 0x%08x %d %d", kVersion,
                         rule.fromHighestWord ? L"top" : L"base", static_cast<uint32_t>(first.reference),
                         first.returnDepth, first.argumentDepth, static_cast<uint32_t>(second.reference),
                         second.returnDepth, second.argumentDepth);
  return text;
}

bool ParseStartFrameText(const std::wstring& text, StartFrameRule& rule) {
  std::vector<std::wstring> fields = Fields(text);
  if (fields.size() < 2 || fields[0] != kVersion) return false;
  // Parsing fills this local and copies it out only at the end, since the frame parser can fail
  // halfway.
  StartFrameRule parsed;
  if (fields[1] == L"learned" && fields.size() == 5) {
    // For example "v1 learned 0x77001234 5 4" has five fields and passes, as start depth 4 is less
    // than return depth 5; with the depths swapped it is refused.
    parsed.source = StartFrameRule::kLearned;
    FrameTest& frame = parsed.frames[0];
    // As the calibration finds it: a system return deeper than the start, within its window.
    if (!ParseFrame(fields, 2, frame) || frame.reference == 0 || frame.argumentDepth < 1 ||
        frame.argumentDepth >= frame.returnDepth || frame.returnDepth > kLearnedDepthLimit)
      return false;
  } else if (fields[1] == L"table" && fields.size() == 9) {
    // Only the thread-start reference has to be non-zero. A process-start reference of 0 is let
    // through, and MatchFrame skips that frame.
    parsed.source = StartFrameRule::kVersionTable;
    if (fields[2] == L"top")
      parsed.fromHighestWord = true;
    else if (fields[2] != L"base")
      return false;
    // The table counts only with a thread-start reference (DiscoverStartFrames' rule).
    if (!ParseFrame(fields, 3, parsed.frames[0]) || !ParseFrame(fields, 6, parsed.frames[1]) ||
        parsed.frames[1].reference == 0)
      return false;
  } else {
    return false;
  }
  rule = parsed;
  return true;
}

std::wstring LearnStartFramesToHandOver() {
  // A 64-bit program has no 32-bit stack of its own to learn them from.
  if (platform::kBuild64Bit) return std::wstring();
  CSystemInfo* system = CSystemInfo::GetInstance();
  // Both calls come before FindStartFrames, which works from the version row and return depths
  // held in this same singleton.
  system->QueryVersion();
  system->SetStartFrameLayout();
  if (!FindStartFrames()) return std::wstring();
  return StartFrameText(StartFrameRuleFor(false));
}

int TakeOverStartFrames() {
  CDebugAgent* log = CDebugAgent::GetInstance();
  StartFrameRule& kept = g_HandedOverFrames.get();
  // Emptied before anything can fail, so an early return leaves no rule from a former call in
  // force.
  kept = StartFrameRule();
  // With no buffer the call returns the size including the terminating zero, so a missing variable
  // gives 0 and an empty one that is set gives 1, which then fails in the parser.
  DWORD size = GetEnvironmentVariableW(kStartFramesVariable, nullptr, 0);
  if (size == 0) {
    log->Print(0, L"32-bit start frames were not handed over.\n");
    return 0;
  }
  std::wstring text(size, L'\0');
  DWORD length = GetEnvironmentVariableW(kStartFramesVariable, &text[0], size);
  // On success the length leaves out the terminator: 25 characters give size 26 and length 25. A
  // length of `size` or more means the value no longer fits the buffer; the text is then emptied
  // and the parser refuses it.
  text.resize(length < size ? length : 0);
  StartFrameRule rule;
  if (!ParseStartFrameText(text, rule)) {
    log->Print(0, L"32-bit start frames handed over in a form this build does not read: [%s]\n", text.c_str());
    return 0;
  }
  kept = rule;
  LogTakenOver(rule);
  return 1;
}

StartFrameRule HandedOverStartFrames() { return g_HandedOverFrames.get(); }
