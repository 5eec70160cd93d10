// The 64-bit build follows a jump at a patched entry of a native 64-bit
// process with 64-bit addresses: E9 does not wrap at 4 GB, and FF 25 reads
// its pointer relative to the next instruction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/whole_run.h"
#include "x64/hook_machine64.h"

namespace {

using testing::HasSubstr;

std::string Address(uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (8 * k));
  return out;
}

TEST(HookJumpTarget64, JumpsInANative64BitProcessLeadWhereTheyLeadThere) {
  struct Case {
    const char* what;
    bool indirect;
  };
  for (const Case& c : {Case{"E9 rel32 above 4 GB", false}, Case{"FF 25 through a pointer after the instruction", true}}) {
    support::WholeRun run;
    winsim::Process& host = run.machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe",
                                                      L"C:\\Windows\\system32\\svchost.exe -k LocalService");
    const uint64_t sendto = hooks64_test::LoadWs2(run.machine, host, hooks64_test::k64BitWs2);
    const uint64_t target = hooks64_test::k64BitWs2.base + 0x1000;
    std::string patch;
    if (c.indirect) {
      // The pointer lies 0x20 bytes after the six-byte instruction.
      patch = "\xFF\x25" + Le(0x20, 4);
      const std::string pointer = Le(target, 8);
      host.memory.Write(sendto + 6 + 0x20, reinterpret_cast<const uint8_t*>(pointer.data()), 8);
    } else {
      patch = "\xE9" + Le(static_cast<uint32_t>(target - (sendto + 5)), 4);
    }
    host.memory.Write(sendto, reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
    run.Run({L"-s"});
    EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
                HasSubstr("      \"jumpTarget\": {\n"
                          "        \"address\": \"" + Address(target) + "\",\n"
                          "        \"module\": \"ws2_32.dll\"\n"
                          "      }\n"))
        << c.what;
  }
}

}  // namespace
