// A whole run whose sweep meets a library file whose relocations of an entry
// cannot be applied: named, never compared or written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hooks/hook_machine.h"
#include "hooks/image_bytes.h"
#include "support/whole_run.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/module_image.h"

namespace {

using testing::HasSubstr;

TEST(PeFileSweep, AnEntryWhoseRelocationsCannotBeAppliedIsNamedInDebugLogAndTheSummaryAndLeftAsItIs) {
  support::WholeRun run;
  hooks_test::SystemLibraries libraries(run.machine);
  winsim::Process& odd = libraries.AddProcess(L"C:\\odd.exe", {});
  // netapi32.dll loaded 0x00F00000 away from its ImageBase, its entry's
  // HIGHLOW word moved by the loader; then a worm writes a jump there.
  winsim::PeImageBuilder builder(0x5B860000);
  const uint32_t entry = builder.AddFunction("NetpwPathCannonicalize", std::string("\xb8\x00\x10\x86\x5b\xc3", 6));
  builder.AddRelocation(entry + 1);
  std::string file = builder.Build();
  const std::wstring path = L"C:\\odd\\netapi32.dll";
  run.machine.files.PutFile(path, file);
  const uint32_t address = winsim::MapModuleImage(odd, path, 0x5C760000).base + entry;
  hooks_test::Patch(odd, address);
  // The file on disk, headers unchanged, now gives that entry a type no
  // loader this tool knows applies.
  const std::string block = std::string("\x00\x10\x00\x00\x0c\x00\x00\x00", 8);
  const size_t at = file.find(block);
  ASSERT_NE(at, std::string::npos);
  hooks_test::Put16(file, at + 8, 0x5000 | ((entry + 1) & 0xFFF));
  run.machine.files.PutFile(path, file);

  run.WriteOptions("[options]\r\nClean=1\r\nExitCodes=1\r\n");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(run.ConsoleBytes(), testing::Not(HasSubstr("hooked")));
  EXPECT_EQ(hooks_test::EntryBytes(odd, address), std::string(reinterpret_cast<const char*>(hooks_test::kJump), 5));
  EXPECT_THAT(run.DebugMessages(),
              testing::Contains(L"Export NetpwPathCannonicalize of C:\\odd\\netapi32.dll in process [" +
                                std::to_wstring(odd.id) +
                                L"] not checked: the file's relocations of the entry cannot be applied\n"));
  EXPECT_THAT(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json"),
              HasSubstr("      \"processId\": " + std::to_string(odd.id) +
                        ",\n      \"library\": \"C:\\\\odd\\\\netapi32.dll\",\n      \"reason\": \"relocationsUnusable\"\n"));
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

}  // namespace
