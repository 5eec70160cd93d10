// CheckExportHook on a native 64-bit process: a PE32+ library loaded away
// from its ImageBase, whose entry bytes hold or share a DIR64-relocated
// quad, and a restore across a page boundary above 4 GB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooks/export_hook_check.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/memory_control.h"
#include "x64/hook_machine64.h"

namespace {

using hooks64_test::EntryBytes;

const DWORD kCheckAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;

struct Machine {
  Machine() { machine.token.EnablePrivilege(L"SeDebugPrivilege"); }
  winsim::Machine machine;
  winsim::Process& host = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k LocalService");

  int Check(const char* exportName, const char* library, int restore) {
    HANDLE handle = OpenProcess(kCheckAccess, FALSE, host.id);
    EXPECT_NE(handle, nullptr);
    return CheckExportHook(exportName, library, restore, platform::UniqueHandle(handle));
  }
};

std::string Quad(uint64_t value) {
  std::string bytes(8, '\0');
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>(value >> (8 * k));
  return bytes;
}

TEST(CheckExportHook64, AnEntryWithADir64QuadIsComparedAndRestoredAsTheLoaderRelocatedIt) {
  const uint64_t kImageBase = 0x180000000;
  // Loaded 0x7FD75130000 away: the difference moves every byte of a quad
  // but its lowest two, and carries into its top byte where the quad is near
  // the top of its own.
  const uint64_t kBase = 0x7FEF5130000;
  struct Case {
    const char* what;
    std::string code;  // the entry begins at code[8]
    uint32_t quadAt;   // where the relocated quad begins in `code`
  };
  const std::string lead(8, '\x90');
  const Case cases[] = {
      // mov rax, imm64: the quad's low three bytes end the entry bytes.
      {"a quad inside the entry bytes", lead + "\x48\xb8" + Quad(kImageBase + 0x3000) + "\xc3", 10},
      // The entry bytes are the quad's high five.
      {"a quad that begins three bytes before the entry", std::string(5, '\x90') + Quad(kImageBase + 0x3000) + "\xc3",
       5},
      // The entry's first byte is the quad's top one, which the sum carries into.
      {"a quad that begins seven bytes before the entry",
       std::string(1, '\x90') + Quad(0x00FFFFF900000000) + std::string("\x8b\xff\x55\xc3", 4), 1},
  };
  for (const Case& c : cases) {
    Machine m;
    winsim::PeImageBuilder builder(kImageBase);
    builder.SetPe32Plus().SetDllName("quad.dll");
    const uint32_t code = builder.AddCode(c.code);
    builder.AddExport("Entry", code + 8);
    builder.AddDir64Relocation(code + c.quadAt);
    const std::string file = builder.Build();
    m.machine.files.PutFile(L"C:\\test\\quad.dll", file);
    winsim::MapModuleImage(m.host, L"C:\\test\\quad.dll", kBase);
    const uint64_t entry = kBase + code + 8;
    const std::string loaded = EntryBytes(m.host, entry);
    ASSERT_NE(loaded, c.code.substr(8, 5)) << c.what << ": the loader moved none of the entry bytes";

    EXPECT_EQ(m.Check("Entry", "quad.dll", 0), kHookNone) << c.what;
    hooks64_test::Patch(m.host, entry);
    EXPECT_EQ(m.Check("Entry", "quad.dll", 0), kHookFound) << c.what;
    EXPECT_EQ(m.Check("Entry", "quad.dll", 1), kHookNone) << c.what;
    EXPECT_EQ(EntryBytes(m.host, entry), loaded) << c.what;
    EXPECT_THAT(m.machine.OpenResources(), testing::IsEmpty()) << c.what;
  }
}

TEST(CheckExportHook64, ARestoreAcrossAPageBoundaryAbove4GBGivesEachPageItsOwnProtectionBackAndFlushesTheFiveBytes) {
  Machine m;
  const hooks64_test::Library& ws2 = hooks64_test::k64BitWs2;
  // sendto begins two bytes before the end of the code's first page; the
  // page after it is read-only.
  winsim::PeImageBuilder builder = hooks64_test::Ws2Builder(ws2);
  std::string code(0x2000, '\x90');
  code.replace(0xFFE, 6, std::string(ws2.sendto, 5) + "\xc3");
  // The export directory takes the first page after the headers.
  builder.AddSection(".text", 0x2000, 0x2000, 0x400, code, 0x60000020);
  builder.AddExport("sendto", 0x2FFE);
  m.machine.files.PutFile(ws2.file, builder.Build());
  winsim::MapModuleImage(m.host, ws2.file, ws2.base);
  const uint64_t boundary = ws2.base + 0x3000, sendto = boundary - 2;
  m.host.memory.SetProtection(boundary, 1, PAGE_READONLY);
  hooks64_test::Patch(m.host, sendto);

  EXPECT_EQ(m.Check("sendto", "ws2_32.dll", 0), kHookFound);
  EXPECT_THAT(winsim::MemoryOf(m.machine).flushes, testing::IsEmpty());
  EXPECT_EQ(m.Check("sendto", "ws2_32.dll", 1), kHookNone);
  EXPECT_EQ(EntryBytes(m.host, sendto), std::string(ws2.sendto, 5));
  EXPECT_EQ(m.host.memory.Protection(sendto), static_cast<uint32_t>(PAGE_EXECUTE_READ));
  EXPECT_EQ(m.host.memory.Protection(boundary), static_cast<uint32_t>(PAGE_READONLY));
  EXPECT_EQ(winsim::MemoryOf(m.machine).flushes, (std::vector<winsim::InstructionCacheFlush>{{m.host.id, sendto, 5}}));
  EXPECT_THAT(m.machine.OpenResources(), testing::IsEmpty());
}

}  // namespace
