// The 64-bit build's evidence for a library file, in native 64-bit
// processes and in the 32-bit view of WOW64 ones: the loaded image's own
// export directory and section table decide, header values only whether a
// restore needs more of the file's bytes in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hooks/image_bytes.h"
#include "x64/hook_machine64.h"

namespace {

using hooks64_test::k32BitWs2;
using hooks64_test::k64BitWs2;
using hooks64_test::Library;

// ws2_32.dll of the library's kind: recv where its code begins, sendto two
// bytes before the end of the code's first page, padding after both. With
// `lie` the file's export table sends sendto to recv's RVA.
std::string CrossingWs2(const Library& library, bool lie) {
  winsim::PeImageBuilder builder = hooks64_test::Ws2Builder(library);
  std::string code(0x2000, '\xcc');
  code.replace(0, 6, "\x8b\xff\x55\x8b\xec\xc3");
  code.replace(0xFFE, 6, std::string(library.sendto, 5) + "\xc3");
  // The export directory takes the first page after the headers.
  builder.AddSection(".text", 0x2000, 0x2000, 0x400, code, 0x60000020);
  builder.AddExport("recv", 0x2000);
  builder.AddExport("sendto", lie ? 0x2000 : 0x2FFE);
  return builder.Build();
}
const uint32_t kSendtoRva = 0x2FFE;

struct Width {
  const char* what;
  winsim::ProcessKind kind;
  const Library& library;
};
const Width kWidths[] = {{"native 64-bit", winsim::ProcessKind::k64Bit, k64BitWs2},
                         {"WOW64", winsim::ProcessKind::kWow64, k32BitWs2}};

// A whole run over a host of that width with the crossing ws2_32.dll
// mapped from its file and sendto patched.
struct CrossingRun {
  explicit CrossingRun(const Width& width)
      : library(width.library),
        host(run.machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k LocalService",
                                       width.kind)) {
    run.machine.files.PutFile(library.file, CrossingWs2(library, false));
    winsim::MapModuleImage(host, library.file, library.base);
    hooks64_test::Patch(host, sendto());
  }
  uint64_t sendto() const { return library.base + kSendtoRva; }
  support::WholeRun run;
  const Library& library;
  winsim::Process& host;
};

TEST(HookContent64, AFileWithTheLoadedHeaderValuesAndAMovedExportIsNoEvidenceAcrossAPageBoundary) {
  struct Case {
    const char* what;
    bool forgedLoadedStamp;  // the process also wrote another file's TimeDateStamp into its headers
  };
  for (const Width& width : kWidths) {
    for (const Case& c : {Case{"sendto sent to recv's RVA", false},
                          Case{"sendto sent to recv's RVA, another TimeDateStamp loaded", true}}) {
      CrossingRun r(width);
      r.run.machine.files.PutFile(r.library.file, CrossingWs2(r.library, true));
      if (c.forgedLoadedStamp) r.host.memory.WriteWord(r.library.base + hooks64_test::kTimeDateStampAt, 0x3B7D8410);
      hooks64_test::ExpectSendtoNotChecked(r.run, r.host, r.library.file, hooks64_test::kFileDiffers,
                                           std::string(width.what) + ": " + c.what);
    }
  }
}

TEST(HookContent64, AlteredHeaderValuesOverTheFilesContentAreReportedAndRestoredOnlyWhereTheBytesAfterTheFiveAgree) {
  struct Case {
    const char* what;
    std::function<void(CrossingRun&)> alter;
  };
  const Case cases[] = {
      {"another TimeDateStamp in the file",
       [](CrossingRun& r) {
         hooks64_test::ChangeFile(r.run.machine, r.library.file, hooks64_test::kTimeDateStampAt,
                                  hooks64_test::kWs2TimeDateStamp + 1);
       }},
      {"one bit of the loaded TimeDateStamp flipped",
       [](CrossingRun& r) {
         r.host.memory.WriteWord(r.library.base + hooks64_test::kTimeDateStampAt, hooks64_test::kWs2TimeDateStamp ^ 1);
       }},
  };
  for (const Width& width : kWidths) {
    for (const Case& c : cases) {
      for (bool tailAgrees : {true, false}) {
        const std::string what = std::string(width.what) + ": " + c.what + (tailAgrees ? "" : ", another build's code");
        CrossingRun r(width);
        c.alter(r);
        if (!tailAgrees) r.host.memory.Write(r.sendto() + 9, reinterpret_cast<const uint8_t*>("\x90"), 1);
        r.run.WriteOptions("[options]\r\nClean=1\r\n");
        EXPECT_EQ(r.run.Run(), 0) << what;
        EXPECT_THAT(r.run.ConsoleBytes(), testing::HasSubstr(tailAgrees ? "\tsendto hooked... clean OK\r\n"
                                                                        : "\tsendto hooked... clean fail\r\n"))
            << what;
        EXPECT_EQ(hooks64_test::EntryBytes(r.host, r.sendto()),
                  tailAgrees ? std::string(r.library.sendto, 5) : hooks64_test::kJumpBytes)
            << what;
        std::string json = "\"";
        for (wchar_t unit : std::wstring(r.library.file))
          json += unit == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(unit));
        EXPECT_EQ(hooks64_test::NotCheckedArray(r.run),
                  hooks64_test::NotCheckedOf({hooks64_test::NotCheckedEntry(r.host.id, json + "\"", "headersAltered")}))
            << what;
        EXPECT_THAT(r.run.LeftOpen(), testing::IsEmpty()) << what;
      }
    }
  }
}

}  // namespace

namespace {

// Checking only reads, in either width: a process that lets nobody write to
// it is checked, and its restore fails; a library unloaded or loaded again
// elsewhere between the check and the restore is not restored either.
TEST(HookContent64, AWriteRefusingProcessOrALibraryGoneBeforeItsRestoreIsCleanFail) {
  struct Case {
    const char* what;
    std::function<void(CrossingRun&)> arrange;
  };
  const uint64_t kElsewhere = 0x10000000;
  const Case cases[] = {
      {"a process that refuses writing",
       [](CrossingRun& r) { r.host.deniedAccess = PROCESS_VM_WRITE | PROCESS_VM_OPERATION; }},
      {"the library unloaded before the restore",
       [](CrossingRun& r) {
         r.host.onOpen = [](winsim::Process& p, uint32_t access) {
           if ((access & PROCESS_VM_WRITE) && p.ModuleNamed(L"ws2_32.dll")) p.RemoveModule(p.ModuleNamed(L"ws2_32.dll")->base);
         };
       }},
      {"the library loaded elsewhere before the restore",
       [&](CrossingRun& r) {
         r.host.onOpen = [&r, kElsewhere](winsim::Process& p, uint32_t access) {
           if (!(access & PROCESS_VM_WRITE) || !p.ModuleNamed(L"ws2_32.dll") ||
               p.ModuleNamed(L"ws2_32.dll")->base == kElsewhere)
             return;
           p.RemoveModule(p.ModuleNamed(L"ws2_32.dll")->base);
           winsim::MapModuleImage(p, r.library.file, kElsewhere);
           hooks64_test::Patch(p, kElsewhere + kSendtoRva);
         };
       }},
  };
  for (const Width& width : kWidths) {
    for (const Case& c : cases) {
      const std::string what = std::string(width.what) + ": " + c.what;
      CrossingRun r(width);
      c.arrange(r);
      r.run.WriteOptions("[options]\r\nClean=1\r\n");
      EXPECT_EQ(r.run.Run(), 0) << what;
      EXPECT_THAT(r.run.ConsoleBytes(), testing::HasSubstr("\tsendto hooked... clean fail\r\n")) << what;
      EXPECT_EQ(hooks64_test::NotCheckedArray(r.run), hooks64_test::NotCheckedOf({})) << what;
      for (const winsim::Module& module : r.host.modules) {
        if (module.BaseName() == L"ws2_32.dll") {
          EXPECT_EQ(hooks64_test::EntryBytes(r.host, module.base + kSendtoRva), hooks64_test::kJumpBytes) << what;
        }
      }
      EXPECT_THAT(r.run.LeftOpen(), testing::IsEmpty()) << what;
    }
  }
}

}  // namespace
