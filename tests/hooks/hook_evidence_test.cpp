// The evidence a library file must give before its bytes are compared with
// a loaded image or written into it: the loaded image's own export
// directory and section table, whatever the header values say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hooks/export_hook_check.h"
#include "hooks/hook_machine.h"
#include "hooks/image_bytes.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/module_image.h"
#include "winsim/win32.h"

namespace {

using hooks_test::EntryBytes;
using hooks_test::SystemLibraries;
using testing::IsEmpty;

const wchar_t kHost[] = L"C:\\WINDOWS\\system32\\svchost.exe";
const std::string kJump(reinterpret_cast<const char*>(hooks_test::kJump), 5);
const DWORD kRestoreAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;

// Where the built images keep what the cases change ("PE\0\0" at 0x80).
const uint32_t kTimeDateStampAt = 0x80 + 8;
const uint32_t kSectionTable = 0x80 + 24 + 0xE0;
const uint32_t kTextVirtualSizeAt = kSectionTable + 8;
const uint32_t kTextCharacteristicsAt = kSectionTable + 36;

int Check(winsim::Process& process, const char* exportName, const char* library, int restore,
          UncheckedExport* unchecked = nullptr) {
  return CheckExportHook(exportName, library, restore,
                         platform::UniqueHandle(OpenProcess(kRestoreAccess, FALSE, process.id)), unchecked);
}

struct Machine {
  Machine() : libraries(machine) { machine.token.EnablePrivilege(L"SeDebugPrivilege"); }
  winsim::Machine machine;
  SystemLibraries libraries;
};

// dnsapi.dll as the test machine's file has it (the same code at the same
// RVAs, the same header values), but with `lying` exported at the RVA of
// `truth` instead of its own.
std::string LyingDnsapi(const std::string& lying, const std::string& truth) {
  winsim::PeImageBuilder builder(0x76F20000);
  builder.SetDllName("dnsapi.dll").SetTimeDateStamp(0x4802BDC5).SetCheckSum(0x0003153E);
  std::map<std::string, uint32_t> rvas;
  const char* names[] = {"DnsQuery_A", "DnsQuery_UTF8", "DnsQuery_W", "Query_Main"};
  const std::string codes[] = {std::string(hooks_test::kDnsQueryBytes, 5), std::string(hooks_test::kDnsQueryBytes, 5),
                               std::string(hooks_test::kDnsQueryBytes, 5), "\x8b\xff\x55\x8b\xec"};
  for (int k = 0; k < 4; ++k)
    rvas[names[k]] = names[k] == lying ? builder.AddCode(codes[k] + "\xc3") : builder.AddFunction(names[k], codes[k] + "\xc3");
  builder.AddCode(std::string(32, '\xcc'));
  builder.AddExport(lying, rvas.at(truth));
  return builder.Build();
}

void ChangeFile(winsim::Machine& machine, const std::wstring& path, uint32_t at, uint32_t value) {
  std::string bytes = machine.files.Contents(path);
  hooks_test::Put32(bytes, at, value);
  machine.files.PutFile(path, bytes);
}

TEST(HookEvidence, TheLyingFilesOfTheFixtureKeepEveryHeaderValue) {
  const std::string truth = SystemLibraries::File(L"dnsapi.dll");
  const std::string lie = LyingDnsapi("DnsQuery_A", "DnsQuery_W");
  ASSERT_EQ(lie.size(), truth.size());
  EXPECT_EQ(lie.substr(0, kSectionTable + 2 * 40), truth.substr(0, kSectionTable + 2 * 40));
  EXPECT_NE(lie, truth);
}

// The file's header values are the loaded image's, its content is not: no
// byte of it is compared, none written, whatever the loaded headers say.
TEST(HookEvidence, AFileWhoseContentIsNotTheLoadedImageIsNoEvidenceWhateverItsHeaderValues) {
  const std::wstring dnsapi = SystemLibraries::Path(L"dnsapi.dll");
  struct Case {
    const char* what;
    const char* exportName;
    const char* library;
    std::function<void(Machine&, winsim::Process&)> arrange;
  };
  auto lie = [&](const char* lying, const char* truth) {
    return [=](Machine& m, winsim::Process&) { m.machine.files.PutFile(dnsapi, LyingDnsapi(lying, truth)); };
  };
  const Case cases[] = {
      {"DnsQuery_A sent to DnsQuery_W's RVA", "DnsQuery_A", "dnsapi.dll", lie("DnsQuery_A", "DnsQuery_W")},
      {"DnsQuery_A sent to DnsQuery_W's RVA, another file's TimeDateStamp in the loaded headers", "DnsQuery_A",
       "dnsapi.dll",
       [&](Machine& m, winsim::Process& p) {
         m.machine.files.PutFile(dnsapi, LyingDnsapi("DnsQuery_A", "DnsQuery_W"));
         p.memory.WriteWord(p.ModuleNamed(L"dnsapi.dll")->base + kTimeDateStampAt, 0x3B7D8410);
       }},
      {"another name of the library moved", "DnsQuery_A", "dnsapi.dll", lie("Query_Main", "DnsQuery_W")},
      {"a section mapped with other rights", "DnsQuery_A", "dnsapi.dll",
       [&](Machine& m, winsim::Process&) { ChangeFile(m.machine, dnsapi, kTextCharacteristicsAt, 0xE0000020); }},
      {"a section of another size", "DnsQuery_A", "dnsapi.dll",
       [&](Machine& m, winsim::Process&) { ChangeFile(m.machine, dnsapi, kTextVirtualSizeAt, 0x800); }},
      {"across a page boundary, the export moved by four bytes", "sendto", "ws2_32.dll",
       [](Machine& m, winsim::Process& p) {
         hooks_test::AddPageCrossingSendto(m.machine, p, hooks_test::kOneMapping);
         std::string file = m.machine.files.Contents(L"C:\\odd\\ws2_32.dll");
         winsim::PeImageBuilder moved(hooks_test::kOddBase);
         std::string code(0x2000, '\x90');
         code.replace(0xFFE, 6, std::string(hooks_test::kSendtoBytes, 5) + "\xc3");
         moved.AddSection(".text", 0x2000, 0x2000, 0x400, code, 0x60000020);
         moved.AddExport("sendto", 0x2FFA);
         const std::string lying = moved.Build();
         ASSERT_EQ(lying.size(), file.size());
         m.machine.files.PutFile(L"C:\\odd\\ws2_32.dll", lying);
       }},
  };
  for (const Case& c : cases) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {L"dnsapi.dll"});
    const uint32_t query = m.libraries.Address(host, L"dnsapi.dll", "DnsQuery_A");
    hooks_test::Patch(host, query);
    c.arrange(m, host);
    const auto before = hooks_test::PagesOf(host);
    for (int restore : {0, 1}) {
      UncheckedExport unchecked = {};
      EXPECT_EQ(Check(host, c.exportName, c.library, restore, &unchecked), kHookNotChecked) << c.what;
      EXPECT_EQ(unchecked.reason, kFileDiffersFromImage) << c.what;
    }
    EXPECT_TRUE(hooks_test::PagesOf(host) == before) << c.what << ": a page's bytes or protection changed";
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

// Only the first five bytes are compared: a longer patch is found as well,
// and a restore writes those five alone.
TEST(HookEvidence, AHookLongerThanFiveBytesIsFound) {
  const std::string longJump = "\x68\x78\x56\x34\x12\xc3\x90\x90\x90\x90\x90\x90";  // push imm32; ret; padding
  struct Case {
    const char* what;
    bool headersAltered;
  };
  for (const Case& c : {Case{"headers that agree", false}, Case{"a loaded TimeDateStamp flipped", true}}) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
    const uint32_t sendto = m.libraries.Address(host, L"ws2_32.dll", "sendto");
    host.memory.Write(sendto, reinterpret_cast<const uint8_t*>(longJump.data()), longJump.size());
    if (c.headersAltered) host.memory.WriteWord(host.ModuleNamed(L"ws2_32.dll")->base + kTimeDateStampAt, 0x4802BDC4);
    UncheckedExport unchecked = {};
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0, &unchecked), kHookFound) << c.what;
    EXPECT_EQ(unchecked.alsoNoted, c.headersAltered) << c.what;
    // The bytes after the five are the hook's: with altered headers nothing shows the file is this build.
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), c.headersAltered ? kHookFound : kHookNone) << c.what;
    const std::vector<uint8_t> after = host.memory.Read(sendto, 12);
    const std::string expected =
        c.headersAltered ? longJump : std::string(hooks_test::kSendtoBytes, 5) + longJump.substr(5);
    EXPECT_EQ(std::string(after.begin(), after.end()), expected) << c.what;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

}  // namespace
