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

#include "support/whole_run.h"
#include "x64/hook_machine64.h"

namespace {

using hooks64_test::ChangeFile;
using hooks64_test::k64BitWs2;
using hooks64_test::kFileDiffers;
using hooks64_test::kHeadersUnreadable;
using hooks64_test::Unchecked;

const wchar_t kHost[] = L"C:\\Windows\\system32\\svchost.exe";
const wchar_t kWs2[] = L"C:\\WINDOWS\\system32\\ws2_32.dll";

TEST(HookEvidence64, AFileThatIsNotTheLoadedImageOrHeadersThatCannotBeReadLeaveTheProcessAsItIs) {
  struct Case {
    const char* what;
    // After the file was mapped into the process at `base` and patched.
    std::function<void(winsim::Machine&, winsim::Process&, uint64_t base)> arrange;
    const Unchecked& why;
  };
  // One field of the file changed, after it was mapped.
  auto fileField = [](size_t at, uint32_t value, int bytes = 4) {
    return [=](winsim::Machine& m, winsim::Process&, uint64_t) { ChangeFile(m, kWs2, at, value, bytes); };
  };
  const Case cases[] = {
      // The 32-bit twin's kind with the loaded build's three values: not
      // what a 64-bit process's loader maps. (Other header values over the
      // same content are checked: see HookContent64.)
      {"a file that says PE32", fileField(hooks64_test::kMagicAt, 0x10B, 2), kFileDiffers},
      {"no MZ at the module's base",
       [](winsim::Machine&, winsim::Process& p, uint64_t base) { p.memory.WriteHalf(base, 0); }, kHeadersUnreadable},
      {"e_lfanew leading to unmapped memory",
       [](winsim::Machine&, winsim::Process& p, uint64_t base) { p.memory.WriteWord(base + 0x3C, 0x7FFFFFF0); },
       kHeadersUnreadable},
      {"the headers' page cannot be read",
       [](winsim::Machine&, winsim::Process& p, uint64_t base) { p.memory.SetProtection(base, 1, PAGE_NOACCESS); },
       kHeadersUnreadable},
  };
  for (const Case& c : cases) {
    support::WholeRun run;
    winsim::Process& host = run.machine.processes.Add(kHost, L"svchost.exe -k LocalService");
    hooks64_test::Patch(host, hooks64_test::LoadWs2(run.machine, host, k64BitWs2));
    c.arrange(run.machine, host, k64BitWs2.base);
    hooks64_test::ExpectSendtoNotChecked(run, host, kWs2, c.why, c.what);
  }
}

// A ws2_32.dll of the 64-bit kind whose sendto the case places, mapped
// where no other module follows it for 16 MB, the first bytes of its code patched.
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
    run.machine.files.PutFile(kWs2, builder.Build());
    winsim::MapModuleImage(host, kWs2, base);
    hooks64_test::Patch(host, base + winsim::PeImageBuilder::kTextRva);
    if (c.forgedSizeOfImage) {
      ChangeFile(run.machine, kWs2, hooks64_test::kSizeOfImageAt, c.forgedSizeOfImage);
      host.memory.WriteWord(base + hooks64_test::kSizeOfImageAt, c.forgedSizeOfImage);
    }
    if (c.neighbour) host.AddModule(L"C:\\test\\neighbour.dll", base + c.neighbour, 0x1000);
    hooks64_test::ExpectSendtoNotChecked(run, host, kWs2, hooks64_test::kEntryOutside, c.what);
  }
}

}  // namespace
