// Whole runs with entries patched in different ways: Summary.json and
// Debug.log keep the bytes found, the file's bytes and where the jump or
// call at the entry leads, also after the entry is restored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hooks/hook_machine.h"
#include "support/whole_run.h"
#include "threads/thread_scenarios.h"

namespace {

using testing::Contains;
using testing::HasSubstr;

// Overwrites the entry of sendto in a simulated process, runs the whole tool over it and checks
// that the JSON summary and the debug log describe the patch alike. EvidenceRun builds the machine
// and keeps the entry's five bytes from before the patch. The test then builds and writes a patch,
// runs the tool once and compares both outputs with text assembled from the same values. The small
// helpers spell bytes and addresses exactly as those outputs do, so a change of format there must
// be matched here.
const wchar_t kSummary[] = L"C:\\work\\ZelvaneLog\\Summary.json";

std::string Hex(const std::string& bytes) {
  std::string out;
  // Unsigned, because a plain char such as 0xE9 may be negative and would then index before the
  // digit string.
  for (unsigned char b : bytes) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

std::string Address(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", address);
  return text;
}

// Lowest byte first, as x86 stores operands: 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t value) {
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 24)};
}

// One process with ws2_32.dll and its sendto patched, and private code
// beside it (as the worm's lies in).
struct EvidenceRun {
  // The libraries are built on run.machine, so run must stay declared before libraries.
  EvidenceRun() : libraries(run.machine) {
    host = &libraries.AddProcess(L"C:\\WINDOWS\\system32\\svchost.exe", {L"ws2_32.dll"});
    sendto = libraries.Address(*host, L"ws2_32.dll", "sendto");
    ntdllEntry = libraries.Address(*host, L"ntdll.dll", "ZwQueryInformationProcess");
    privateCode = threads_scenario::MapPrivateCode(*host);
    // Must be read before any patch, since it serves as the expected file bytes.
    fileBytes = hooks_test::EntryBytes(*host, sendto);
  }
  void Write(uint32_t address, const std::string& bytes) {
    host->memory.Write(address, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  support::WholeRun run;
  hooks_test::SystemLibraries libraries;
  winsim::Process* host;
  uint32_t sendto, ntdllEntry, privateCode;
  std::string fileBytes;
};

TEST(HookEvidenceRun, EachKindOfJumpIsFollowedToItsTargetAndTheFileMappedThere) {
  enum Kind { kJumpToPrivate, kCallIntoNtdll, kShortJumpBack, kIndirectThroughPrivate, kIndirectUnreadable, kNoJump };
  struct Case {
    const char* what;
    Kind kind;
    bool clean;
  };
  const Case cases[] = {
      {"E9 rel32 into private code", kJumpToPrivate, false},
      {"E8 rel32 into ntdll, restored", kCallIntoNtdll, true},
      {"EB rel8 backwards into the same library", kShortJumpBack, false},
      {"FF 25 through a pointer in private memory, restored", kIndirectThroughPrivate, true},
      {"FF 25 through a pointer that cannot be read", kIndirectUnreadable, false},
      {"a push, which leads nowhere the sweep follows", kNoJump, false},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case, so no patch, option or log line carries over.
    EvidenceRun r;
    std::string patch;
    uint32_t target = 0;
    const char* module = nullptr;
    switch (c.kind) {
      case kJumpToPrivate:
        target = r.privateCode;
        // The distance counts from the end of the five-byte instruction; unsigned wraparound also
        // encodes a target below sendto.
        patch = "\xE9" + Le32(target - (r.sendto + 5));
        break;
      case kCallIntoNtdll:
        target = r.ntdllEntry;
        patch = "\xE8" + Le32(target - (r.sendto + 5));
        module = "ntdll.dll";
        break;
      case kShortJumpBack:
        // 0xF0 is -16 as a signed byte, counted from the end of the two-byte jump, so the target
        // is sendto - 14.
        target = r.sendto + 2 - 0x10;
        patch = std::string("\xEB\xF0\x90\x90\x90", 5);
        module = "ws2_32.dll";
        break;
      case kIndirectThroughPrivate:
        target = r.ntdllEntry;
        // FF 25 names the address of a pointer, not the target, so the pointer must be in place
        // first.
        r.Write(r.privateCode + 0x100, Le32(target));
        patch = "\xFF\x25" + Le32(r.privateCode + 0x100);
        module = "ntdll.dll";
        break;
      case kIndirectUnreadable:
        patch = "\xFF\x25" + Le32(0x10);
        break;
      case kNoJump:
        patch = "\x68" + Le32(0x12345678);
        break;
    }
    r.Write(r.sendto, patch);
    // Taken from the patch, not from memory, which a restoring run changes; the six-byte FF 25
    // forms are cut to the five bytes reported.
    const std::string found = Hex(patch.substr(0, 5));
    if (c.clean) r.run.WriteOptions("[options]\r\nClean=1\r\n");
    r.run.Run({L"-s"});

    std::string jump = "null";
    if (c.kind != kIndirectUnreadable && c.kind != kNoJump)
      jump = "{\n        \"address\": \"" + Address(target) + "\",\n        \"module\": " +
             (module ? "\"" + std::string(module) + "\"" : std::string("null")) + "\n      }";
    // Without a restore the fragment ends in a newline with no comma, which also proves that no
    // "restored" key follows jumpTarget.
    EXPECT_THAT(r.run.machine.files.Contents(kSummary),
                HasSubstr("      \"export\": \"sendto\",\n"
                          "      \"foundBytes\": \"" + found + "\",\n"
                          "      \"fileBytes\": \"" + Hex(r.fileBytes) + "\",\n"
                          "      \"jumpTarget\": " + jump + (c.clean ? ",\n      \"restored\": true\n" : "\n")))
        << c.what;

    const std::string line = "Hooked sendto in process [" + std::to_string(r.host->id) + "]: found bytes " + found +
                             ", file bytes " + Hex(r.fileBytes) + ", jump target " +
                             (jump == "null" ? "none" : Address(target) + " in " + (module ? module : "no mapped file")) +
                             "\n";
    EXPECT_THAT(r.run.DebugMessages(), Contains(std::wstring(line.begin(), line.end()))) << c.what;
    if (c.clean) {
      EXPECT_EQ(hooks_test::EntryBytes(*r.host, r.sendto), r.fileBytes) << c.what;
    }
  }
}

}  // namespace
