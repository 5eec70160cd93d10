// CheckExportHook: one export of one library in another process, compared
// with the library file and restored from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hooks/export_hook_check.h"
#include "hooks/hook_machine.h"
#include "winsim/core/machine.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/module_image.h"
#include "winsim/win32.h"

namespace {

using hooks_test::EntryBytes;
using hooks_test::Patch;
using hooks_test::SystemLibraries;
using testing::IsEmpty;

const DWORD kCheckAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;
const wchar_t kHost[] = L"C:\\WINDOWS\\system32\\svchost.exe";
const std::string kJump(reinterpret_cast<const char*>(hooks_test::kJump), 5);

void EnableDebugPrivilege(winsim::Machine& machine) {
  machine.token.EnablePrivilege(L"SeDebugPrivilege");
}

int Check(winsim::Process& process, const char* exportName, const char* library, int restore) {
  HANDLE handle = OpenProcess(kCheckAccess, FALSE, process.id);
  EXPECT_NE(handle, nullptr);
  return CheckExportHook(exportName, library, restore, platform::UniqueHandle(handle));
}

// A library of our own at C:\test\<name>, mapped into `process` at `base`.
void MapOwnLibrary(winsim::Machine& machine, winsim::Process& process, const std::wstring& name,
                   const winsim::PeImageBuilder& builder, uint32_t base) {
  machine.files.PutFile(L"C:\\test\\" + name, builder.Build());
  winsim::MapModuleImage(process, L"C:\\test\\" + name, base);
}

struct Machine {
  Machine() : libraries(machine) { EnableDebugPrivilege(machine); }
  winsim::Machine machine;
  SystemLibraries libraries;
};

TEST(CheckExportHook, GivesEachResultAndClosesTheProcessHandleOnEveryOne) {
  struct Case {
    const char* what;
    const char* exportName;
    const char* library;
    int restore;
    int result;
    // Arranges the machine; the process has ws2_32.dll and dnsapi.dll.
    std::function<void(Machine&, winsim::Process&)> arrange;
    // What the export's first bytes are afterwards (empty: not looked at).
    std::string after;
  };
  auto patchSendto = [](Machine& m, winsim::Process& p) { Patch(p, m.libraries.Address(p, L"ws2_32.dll", "sendto")); };
  auto nothing = [](Machine&, winsim::Process&) {};
  const std::string sendto(hooks_test::kSendtoBytes, 5);
  const Case cases[] = {
      {"library not loaded", "NetpwPathCannonicalize", "netapi32.dll", 1, 0, nothing, ""},
      {"bytes equal", "sendto", "ws2_32.dll", 0, 0, nothing, sendto},
      {"bytes equal, restore asked", "sendto", "ws2_32.dll", 1, 0, nothing, sendto},
      {"patched", "sendto", "ws2_32.dll", 0, 1, patchSendto, kJump},
      {"patched and restored", "sendto", "ws2_32.dll", 1, 0, patchSendto, sendto},
      {"export absent from the file", "DnsQuery_X", "dnsapi.dll", 1, 2, nothing, ""},
      {"export name with other letter case", "SENDTO", "ws2_32.dll", 1, 2, patchSendto, kJump},
      {"module list unreadable", "sendto", "ws2_32.dll", 1, 3,
       [](Machine&, winsim::Process& p) { p.enumModulesFailure.error = ERROR_PARTIAL_COPY; }, ""},
      {"entry bytes not mapped", "sendto", "ws2_32.dll", 1, 3,
       [](Machine&, winsim::Process& p) {
         uint32_t base = p.ModuleNamed(L"ws2_32.dll")->base;
         p.RemoveModule(base);
         p.AddModule(SystemLibraries::Path(L"ws2_32.dll"), base, 0x1000);  // the headers' page only
       },
       ""},
      {"library file missing", "sendto", "ws2_32.dll", 1, 4,
       [patchSendto](Machine& m, winsim::Process& p) {
         patchSendto(m, p);
         m.machine.files.Remove(SystemLibraries::Path(L"ws2_32.dll"));
       },
       kJump},
      {"library file not a PE image", "sendto", "ws2_32.dll", 1, 4,
       [patchSendto](Machine& m, winsim::Process& p) {
         patchSendto(m, p);
         m.machine.files.PutFile(SystemLibraries::Path(L"ws2_32.dll"), std::string("MZ not an image"));
       },
       kJump},
      {"export outside every section", "far", "far.dll", 1, 4,
       [](Machine& m, winsim::Process& p) {
         winsim::PeImageBuilder far(0x50000000);
         far.AddFunction("near", "\xc3");
         far.AddExport("far", 0x90000);
         MapOwnLibrary(m.machine, p, L"far.dll", far, 0x50000000);
       },
       ""},
      {"fewer than five bytes in the file", "tail", "tail.dll", 1, 4,
       [](Machine& m, winsim::Process& p) {
         winsim::PeImageBuilder tail(0x51000000);
         tail.AddSection(".tail", 0x3000, 0x100, 0x2000, "\x55\xb9\x01");
         tail.AddExport("tail", 0x3000);
         MapOwnLibrary(m.machine, p, L"tail.dll", tail, 0x51000000);
       },
       ""},
      {"forwarded export", "DnsQuery_UTF8", "dnsext.dll", 1, 2,
       [](Machine& m, winsim::Process& p) {
         winsim::PeImageBuilder forwarding(0x52000000);
         forwarding.AddFunction("other", "\xc3");
         forwarding.AddForwarder("DnsQuery_UTF8", "dnsapi.DnsQuery_UTF8");
         MapOwnLibrary(m.machine, p, L"dnsext.dll", forwarding, 0x52000000);
       },
       ""},
  };
  for (const Case& c : cases) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll"});
    c.arrange(m, host);
    EXPECT_EQ(Check(host, c.exportName, c.library, c.restore), c.result) << c.what;
    if (!c.after.empty())
      EXPECT_EQ(EntryBytes(host, m.libraries.Address(host, L"ws2_32.dll", "sendto")), c.after) << c.what;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

TEST(CheckExportHook, ARestoredEntryGetsItsOldProtectionBack) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
  uint32_t sendto = m.libraries.Address(host, L"ws2_32.dll", "sendto");
  Patch(host, sendto);
  host.memory.SetProtection(sendto, 5, PAGE_EXECUTE_READ);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, sendto), std::string(hooks_test::kSendtoBytes, 5));
  EXPECT_EQ(host.memory.Protection(sendto), static_cast<uint32_t>(PAGE_EXECUTE_READ));
  // Only the five bytes were written: the byte after them is the file's return.
  EXPECT_EQ(host.memory.Read(sendto + 5, 1), std::vector<uint8_t>{0xC3});
}

TEST(CheckExportHook, ALibraryTheToolNeverLoadedIsCheckedThroughItsFileAtTheTargetsBase) {
  Machine m;
  ASSERT_EQ(m.machine.processes.Self().ModuleNamed(L"dnsapi.dll"), nullptr);
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  // Loaded elsewhere than the file's ImageBase, with nothing to relocate at the entry.
  winsim::MapModuleImage(host, SystemLibraries::Path(L"dnsapi.dll"), 0x00D90000);
  uint32_t query = 0x00D90000 + m.libraries.Rva(L"dnsapi.dll", "DnsQuery_A");
  EXPECT_EQ(Check(host, "DnsQuery_A", "dnsapi.dll", 0), 0);
  Patch(host, query);
  EXPECT_EQ(Check(host, "DnsQuery_A", "dnsapi.dll", 0), 1);
  EXPECT_EQ(Check(host, "DnsQuery_A", "dnsapi.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, query), std::string(hooks_test::kDnsQueryBytes, 5));
}

TEST(CheckExportHook, ARelocatedEntryIsComparedAndRestoredAsTheLoaderLeftIt) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  winsim::PeImageBuilder builder(0x10000000);
  // mov eax, [0x10003000]: an absolute address in the first five bytes.
  uint32_t entry = builder.AddFunction("Absolute", std::string("\xa1\x00\x30\x00\x10\xc3", 6));
  builder.AddRelocation(entry + 1);
  MapOwnLibrary(m.machine, host, L"abs.dll", builder, 0x00E00000);
  const uint32_t address = 0x00E00000 + entry;
  const std::string loaded = EntryBytes(host, address);
  ASSERT_EQ(loaded, std::string("\xa1\x00\x30\xe0\x00", 5)) << "the image was not relocated";

  EXPECT_EQ(Check(host, "Absolute", "abs.dll", 0), 0);
  Patch(host, address);
  EXPECT_EQ(Check(host, "Absolute", "abs.dll", 0), 1);
  EXPECT_EQ(Check(host, "Absolute", "abs.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, address), loaded);
}

TEST(CheckExportHook, TheLibraryNameMatchesWithoutCaseAndOnlyTheFirstModuleOfThatName) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  // The process reports the path in capitals; a second ws2_32.dll comes later.
  winsim::MapModuleImage(host, SystemLibraries::Path(L"ws2_32.dll"), 0x71AB0000, L"C:\\WINDOWS\\SYSTEM32\\WS2_32.DLL");
  m.machine.files.PutFile(L"C:\\other\\ws2_32.dll", m.machine.files.Contents(SystemLibraries::Path(L"ws2_32.dll")));
  winsim::MapModuleImage(host, L"C:\\other\\ws2_32.dll", 0x02000000);
  const uint32_t rva = m.libraries.Rva(L"ws2_32.dll", "sendto");

  Patch(host, 0x02000000 + rva);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, 0x02000000 + rva), kJump);  // the second is never looked at
  Patch(host, 0x71AB0000 + rva);
  EXPECT_EQ(Check(host, "sendto", "WS2_32.dll", 0), 1);
}

TEST(CheckExportHook, OnlyTheFirst1024ModulesAreSearched) {
  for (int before : {1023, 1024}) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {});
    // ntdll.dll and the image are two of the modules already there.
    for (int k = static_cast<int>(host.modules.size()); k < before; ++k)
      host.AddModule(L"C:\\m\\module" + std::to_wstring(k) + L".dll", 0, 0x1000);
    m.libraries.Load(host, L"ws2_32.dll");
    ASSERT_EQ(host.modules.size(), static_cast<size_t>(before + 1));
    Patch(host, m.libraries.Address(host, L"ws2_32.dll", "sendto"));
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0), before < 1024 ? 1 : 0) << before;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
  }
}

TEST(CheckExportHook, ARestoreWhoseWriteIsRefusedStaysHooked) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  const uint32_t sendto = hooks_test::AddUnrestorableSendto(m.machine, host);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0), 1);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), 1);
  EXPECT_EQ(EntryBytes(host, sendto), kJump);
  EXPECT_EQ(host.memory.Protection(sendto), static_cast<uint32_t>(PAGE_EXECUTE_READ));
  EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
}

}  // namespace
