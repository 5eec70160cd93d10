// The 64-bit build's hook sweep on 64-bit Windows: a patched sendto found
// and restored in a native 64-bit process (PE32+ ws2_32.dll above 4 GB) and
// in a WOW64 process (PE32 ws2_32.dll from SysWOW64), on Windows 7 and on
// Wine, which names the WOW64 process's library in system32.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/whole_run.h"
#include "winsim/system/system.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/module_image.h"

namespace {

const char kSendto[] = "\x55\xb9\x01\x00\x00";
const uint8_t kJump[5] = {0xE9, 0x10, 0x20, 0x30, 0x00};

struct Library {
  const wchar_t* file;
  uint64_t base;
  bool pe32Plus;
};
const Library k64BitWs2 = {L"C:\\WINDOWS\\system32\\ws2_32.dll", 0x7FEFF920000, true};
const Library k32BitWs2 = {L"C:\\WINDOWS\\SysWOW64\\ws2_32.dll", 0x71AB0000, false};

// Writes the library's file and maps it into `process` at its base; returns
// where sendto begins there.
uint64_t LoadWs2(winsim::Machine& machine, winsim::Process& process, const Library& library) {
  winsim::PeImageBuilder builder(library.base);
  builder.SetPe32Plus(library.pe32Plus).SetDllName("ws2_32.dll").SetTimeDateStamp(0x4A5BDAAD);
  const uint32_t sendto = builder.AddFunction("sendto", std::string(kSendto, 5) + "\xc3");
  if (!machine.files.Exists(library.file)) machine.files.PutFile(library.file, builder.Build());
  winsim::MapModuleImage(process, library.file, library.base);
  return library.base + sendto;
}

struct HookedMachine : ::testing::TestWithParam<bool> {
  support::WholeRun run;
  winsim::Process& native = run.machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe",
                                                      L"C:\\Windows\\system32\\svchost.exe -k LocalService");
  winsim::Process& wow64 = run.machine.processes.Add(L"C:\\Program Files (x86)\\Agent\\agent.exe", L"agent.exe",
                                                     winsim::ProcessKind::kWow64);
  uint64_t nativeSendto = LoadWs2(run.machine, native, k64BitWs2);
  uint64_t wow64Sendto = LoadWs2(run.machine, wow64, k32BitWs2);

  HookedMachine() {
    if (GetParam()) winsim::MakeWine64(run.machine);
    native.memory.Write(nativeSendto, kJump, 5);
    wow64.memory.Write(wow64Sendto, kJump, 5);
  }
  std::string Entry(winsim::Process& process, uint64_t address) {
    std::vector<uint8_t> bytes = process.memory.Read(address, 5);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_P(HookedMachine, ThePatchedEntriesAreFoundInBothKindsOfProcess) {
  EXPECT_EQ(run.Run({L"-s"}), 0);
  const std::wstring text = run.ReportText();
  for (const std::wstring& process : {std::to_wstring(native.id) + L")C:\\Windows\\system32\\svchost.exe",
                                      std::to_wstring(wow64.id) + L")C:\\Program Files (x86)\\Agent\\agent.exe"})
    EXPECT_NE(text.find(L"(" + process + L"\r\n\r\n\tsendto hooked... \r\n"), std::wstring::npos)
        << std::string(text.begin(), text.end());
  EXPECT_EQ(Entry(native, nativeSendto), std::string(reinterpret_cast<const char*>(kJump), 5));
}

TEST_P(HookedMachine, CleaningRestoresTheFilesBytesAbove4GBAndInTheWow64View) {
  run.WriteOptions("[options]\r\nClean=1\r\n");
  EXPECT_EQ(run.Run({L"-s"}), 0);
  EXPECT_EQ(Entry(native, nativeSendto), std::string(kSendto, 5));
  EXPECT_EQ(Entry(wow64, wow64Sendto), std::string(kSendto, 5));
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Windows7AndWine, HookedMachine, ::testing::Bool());

}  // namespace
