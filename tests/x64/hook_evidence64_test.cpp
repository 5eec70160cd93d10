// Whole runs of the 64-bit build with Clean=1 over a native 64-bit process
// whose patched sendto has no evidence behind it: its library file is not
// the loaded PE32+ image, the image's headers cannot be read, or the entry
// lies outside the image. Each is named in Debug.log and the summary, and
// nothing of the process changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hooks/image_bytes.h"
#include "support/whole_run.h"
#include "winsim/processes/memory_control.h"
#include "x64/hook_machine64.h"

namespace {

using hooks64_test::k64BitWs2;

const wchar_t kHost[] = L"C:\\Windows\\system32\\svchost.exe";
const wchar_t kWs2[] = L"C:\\WINDOWS\\system32\\ws2_32.dll";

// Where a PE32+ image built with "PE\0\0" at 0x80 keeps what the stamp compares.
const size_t kTimeDateStampAt = 0x80 + 8;
const size_t kMagicAt = 0x80 + 24;
const size_t kSizeOfImageAt = kMagicAt + 56;
const size_t kCheckSumAt = kMagicAt + 64;

struct Unchecked {
  const wchar_t* text;  // as Debug.log gives the reason
  const char* record;   // as Summary.json does
};
const Unchecked kDiffers = {L"the file differs from the loaded image", "fileDiffersFromImage"};
const Unchecked kHeaders = {L"the image headers cannot be read", "headersUnreadable"};
const Unchecked kOutside = {L"the entry lies outside the image", "entryOutsideImage"};

// A cleaning run over `host`, whose ws2_32.dll (at kWs2) the case has
// mapped and patched: nothing is reported hooked, sendto alone is named as
// not checked, and no page of the host changes.
void ExpectSendtoNotChecked(support::WholeRun& run, winsim::Process& host, const Unchecked& why,
                            const std::string& what) {
  run.WriteOptions("[options]\r\nClean=1\r\n");
  const auto before = hooks64_test::PagesOf(host);
  EXPECT_EQ(run.Run({L"-s"}), 0) << what;
  EXPECT_THAT(run.ConsoleBytes(), testing::Not(testing::HasSubstr("hooked"))) << what;
  EXPECT_EQ(hooks64_test::DebugLinesStartingWith(run, L"Export "),
            std::vector<std::wstring>{L"Export sendto of C:\\WINDOWS\\system32\\ws2_32.dll in process [" +
                                      std::to_wstring(host.id) + L"] not checked: " + why.text + L"\n"})
      << what;
  EXPECT_EQ(hooks64_test::NotCheckedArray(run),
            hooks64_test::NotCheckedOf({hooks64_test::NotCheckedEntry(
                host.id, "\"C:\\\\WINDOWS\\\\system32\\\\ws2_32.dll\"", why.record)}))
      << what;
  EXPECT_TRUE(hooks64_test::PagesOf(host) == before) << what << ": a page's bytes or protection changed";
  EXPECT_THAT(winsim::MemoryOf(run.machine).flushes, testing::IsEmpty()) << what;
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << what;
}

void ChangeFile(winsim::Machine& machine, size_t at, uint32_t value, bool half = false) {
  std::string bytes = machine.files.Contents(kWs2);
  if (half) hooks_test::Put16(bytes, at, value);
  else hooks_test::Put32(bytes, at, value);
  machine.files.PutFile(kWs2, bytes);
}

TEST(HookEvidence64, AFileThatIsNotTheLoadedImageOrHeadersThatCannotBeReadLeaveTheProcessAsItIs) {
  struct Case {
    const char* what;
    // After the file was mapped into the process at `base` and patched.
    std::function<void(winsim::Machine&, winsim::Process&, uint64_t base)> arrange;
    const Unchecked& why;
  };
  const Case cases[] = {
      {"another TimeDateStamp in the file",
       [](winsim::Machine& m, winsim::Process&, uint64_t) { ChangeFile(m, kTimeDateStampAt, 0x4A5BDAAE); }, kDiffers},
      {"another SizeOfImage in the file",
       [](winsim::Machine& m, winsim::Process&, uint64_t) { ChangeFile(m, kSizeOfImageAt, 0x9000); }, kDiffers},
      {"another CheckSum in the file",
       [](winsim::Machine& m, winsim::Process&, uint64_t) { ChangeFile(m, kCheckSumAt, 0x000BB5AE); }, kDiffers},
      // The 32-bit twin's kind with the loaded build's three values.
      {"a file that says PE32",
       [](winsim::Machine& m, winsim::Process&, uint64_t) { ChangeFile(m, kMagicAt, 0x10B, true); }, kDiffers},
      {"no MZ at the module's base",
       [](winsim::Machine&, winsim::Process& p, uint64_t base) { p.memory.WriteHalf(base, 0); }, kHeaders},
      {"e_lfanew leading to unmapped memory",
       [](winsim::Machine&, winsim::Process& p, uint64_t base) { p.memory.WriteWord(base + 0x3C, 0x7FFFFFF0); },
       kHeaders},
      {"the headers' page cannot be read",
       [](winsim::Machine&, winsim::Process& p, uint64_t base) { p.memory.SetProtection(base, 1, PAGE_NOACCESS); },
       kHeaders},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    winsim::Process& host = run.machine.processes.Add(kHost, L"svchost.exe -k LocalService");
    hooks64_test::Patch(host, hooks64_test::LoadWs2(run.machine, host, k64BitWs2));
    c.arrange(run.machine, host, k64BitWs2.base);
    ExpectSendtoNotChecked(run, host, c.why, c.what);
  }
}

// A ws2_32.dll of the 64-bit kind whose sendto the case places, mapped at
// the usual base with the first byte of .text patched.
TEST(HookEvidence64, AnEntryOutsideTheLoadedImageIsNotCheckedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(winsim::PeImageBuilder&)> exports;
    // Both headers' SizeOfImage when not 0, and a module mapped at base + `neighbour` when not 0.
    uint32_t forgedSizeOfImage;
    uint32_t neighbour;
  };
  const Case cases[] = {
      {"an export beyond SizeOfImage, in no section",
       [](winsim::PeImageBuilder& b) {
         b.AddCode("\x48\x83\xec\x78\x8b\xc3");
         b.AddExport("sendto", 0x90000);
       },
       0, 0},
      {"five bytes that run past the end of their section",
       [](winsim::PeImageBuilder& b) { b.AddFunction("sendto", "\x48\x83"); }, 0, 0},
      // Both headers claim 16 MB; the entry they allow lies in another
      // library's image mapped behind this one, above 4 GB.
      {"a SizeOfImage both headers forge, reaching into another module",
       [](winsim::PeImageBuilder& b) {
         b.AddCode("\x48\x83\xec\x78\x8b\xc3");
         b.AddSection(".far", 0x00500000, 0x1000, 0x1000, std::string(0x1000, '\xcc'));
         b.AddExport("sendto", 0x00500000);
         b.SetSizeOfImage(0x3000);
       },
       0x01000000, 0x00500000},
  };
  const uint64_t base = 0x7FEF5000000;
  for (const Case& c : cases) {
    support::WholeRun run;
    winsim::Process& host = run.machine.processes.Add(kHost, L"svchost.exe -k LocalService");
    winsim::PeImageBuilder builder = hooks64_test::Ws2Builder(k64BitWs2);
    c.exports(builder);
    std::string file = builder.Build();
    run.machine.files.PutFile(kWs2, file);
    winsim::MapModuleImage(host, kWs2, base);
    hooks64_test::Patch(host, base + winsim::PeImageBuilder::kTextRva);
    if (c.forgedSizeOfImage) {
      ChangeFile(run.machine, kSizeOfImageAt, c.forgedSizeOfImage);
      host.memory.WriteWord(base + kSizeOfImageAt, c.forgedSizeOfImage);
    }
    if (c.neighbour) host.AddModule(L"C:\\test\\neighbour.dll", base + c.neighbour, 0x1000);
    ExpectSendtoNotChecked(run, host, kOutside, c.what);
  }
}

}  // namespace
