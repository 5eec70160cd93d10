// CheckExportHook: one export of one library in another process, compared
// with the library file and restored from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hooks/export_hook_check.h"
#include "hooks/hook_machine.h"
#include "hooks/image_bytes.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/memory_control.h"
#include "winsim/processes/module_image.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

using hooks_test::EntryBytes;
using hooks_test::Patch;
using hooks_test::SystemLibraries;
using testing::IsEmpty;

// Query and read rights serve the comparison, write and operation rights the restore. Check asks
// for the full set even when restore is 0, so both modes run on the same kind of handle.
const DWORD kCheckAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION;
const wchar_t kHost[] = L"C:\\WINDOWS\\system32\\svchost.exe";
// Built with an explicit length, so a zero byte within the five would not end the string early.
const std::string kJump(reinterpret_cast<const char*>(hooks_test::kJump), 5);

// On Windows this privilege lets OpenProcess reach processes whose security descriptor would
// refuse the caller, such as services running under another account.
void EnableDebugPrivilege(winsim::Machine& machine) {
  machine.token.EnablePrivilege(L"SeDebugPrivilege");
}

// Opens a new handle for each call and gives it away: CheckExportHook receives it as a
// UniqueHandle and must close it on whatever path it returns. Tests verify that through
// OpenResources, so nothing here closes it. A failed OpenProcess is recorded as a test failure,
// but the call still goes ahead, because ASSERT_NE cannot be used in a function that returns a
// value.
int Check(winsim::Process& process, const char* exportName, const char* library, int restore,
          UncheckedExport* unchecked = nullptr) {
  HANDLE handle = OpenProcess(kCheckAccess, FALSE, process.id);
  EXPECT_NE(handle, nullptr);
  return CheckExportHook(exportName, library, restore, platform::UniqueHandle(handle), unchecked);
}

// A library of our own at C:\test\<name>, mapped into `process` at `base`.
void MapOwnLibrary(winsim::Machine& machine, winsim::Process& process, const std::wstring& name,
                   const winsim::PeImageBuilder& builder, uint32_t base) {
  // The file has to exist first: the mapping call below is given its path, not its bytes.
  machine.files.PutFile(L"C:\\test\\" + name, builder.Build());
  winsim::MapModuleImage(process, L"C:\\test\\" + name, base);
}

// Members are constructed in the order they are declared, so `machine` must stay above
// `libraries`, which is built from it. Destruction runs the other way round, and `machine`
// outlives its user.
struct Machine {
  Machine() : libraries(machine) { EnableDebugPrivilege(machine); }
  winsim::Machine machine;
  SystemLibraries libraries;
};

// The plain numbers are the results callers see: 0 for no hook or a restored one, 1 for a hook
// left in place, 2 for an export with no code of its own in the file, 3 for an unreadable module
// list, 5 for entry bytes that cannot be read from the process or the file, 6 for a library that
// is not loaded though a restore was asked. Without a restore, a library that is not loaded gives
// 0.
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
  // The case lambdas below capture this one by value.
  auto patchSendto = [](Machine& m, winsim::Process& p) { Patch(p, m.libraries.Address(p, L"ws2_32.dll", "sendto")); };
  auto nothing = [](Machine&, winsim::Process&) {};
  const std::string sendto(hooks_test::kSendtoBytes, 5);
  const Case cases[] = {
      {"library not loaded", "NetpwPathCannonicalize", "netapi32.dll", 0, 0, nothing, ""},
      {"library not loaded, restore asked", "NetpwPathCannonicalize", "netapi32.dll", 1, 6, nothing, ""},
      {"bytes equal", "sendto", "ws2_32.dll", 0, 0, nothing, sendto},
      {"bytes equal, restore asked", "sendto", "ws2_32.dll", 1, 0, nothing, sendto},
      {"patched", "sendto", "ws2_32.dll", 0, 1, patchSendto, kJump},
      {"patched and restored", "sendto", "ws2_32.dll", 1, 0, patchSendto, sendto},
      {"export absent from the file", "DnsQuery_X", "dnsapi.dll", 1, 2, nothing, ""},
      {"export name with other letter case", "SENDTO", "ws2_32.dll", 1, 2, patchSendto, kJump},
      {"module list unreadable", "sendto", "ws2_32.dll", 1, 3,
       [](Machine&, winsim::Process& p) { p.enumModulesFailure.error = ERROR_PARTIAL_COPY; }, ""},
      {"entry bytes not mapped", "sendto", "ws2_32.dll", 1, 5,
       [](Machine&, winsim::Process& p) {
         // Base and header bytes must be fetched before RemoveModule takes them away. The module
         // put back has valid headers but nothing mapped behind its first 0x1000 bytes, so the
         // failure comes from reading the entry and gives 5, not from the headers, which would
         // give kHookNotChecked.
         uint32_t base = p.ModuleNamed(L"ws2_32.dll")->base;
         std::vector<uint8_t> headers = p.memory.Read(base, 0x1000);
         p.RemoveModule(base);
         p.AddModule(SystemLibraries::Path(L"ws2_32.dll"), base, 0x1000, headers);  // the headers' page only
       },
       ""},
      {"library file missing", "sendto", "ws2_32.dll", 1, 5,
       [patchSendto](Machine& m, winsim::Process& p) {
         // The hook is really there and a restore is asked, but with no file there are no original
         // bytes to write. The jump must therefore still be in place afterwards.
         patchSendto(m, p);
         m.machine.files.Remove(SystemLibraries::Path(L"ws2_32.dll"));
       },
       kJump},
      {"library file not a PE image", "sendto", "ws2_32.dll", 1, 5,
       [patchSendto](Machine& m, winsim::Process& p) {
         patchSendto(m, p);
         // Begins with the MZ signature but is 15 bytes long, shorter than the 64-byte DOS header,
         // so a test of the first two bytes alone would accept it.
         m.machine.files.PutFile(SystemLibraries::Path(L"ws2_32.dll"), std::string("MZ not an image"));
       },
       kJump},
      {"fewer than five bytes in the file", "tail", "tail.dll", 1, 5,
       [](Machine& m, winsim::Process& p) {
         // The section spans 0x100 bytes in memory, so RVAs 0x3000 to 0x3004 lie inside it, but
         // its data has just three bytes. That makes it a short read, result 5, unlike edge.dll
         // further down, whose entry runs out of its section and is not checked at all.
         winsim::PeImageBuilder tail(0x51000000);
         tail.AddSection(".tail", 0x3000, 0x100, 0x2000, "\x55\xb9\x01");
         tail.AddExport("tail", 0x3000);
         MapOwnLibrary(m.machine, p, L"tail.dll", tail, 0x51000000);
       },
       ""},
      {"forwarded export", "DnsQuery_UTF8", "dnsext.dll", 1, 2,
       [](Machine& m, winsim::Process& p) {
         // A forwarder's export entry leads to the text "dnsapi.DnsQuery_UTF8" and not to code, so
         // this library has no entry bytes to compare. The result is the same 2 as for a name the
         // file does not export.
         winsim::PeImageBuilder forwarding(0x52000000);
         forwarding.AddFunction("other", "\xc3");
         forwarding.AddForwarder("DnsQuery_UTF8", "dnsapi.DnsQuery_UTF8");
         MapOwnLibrary(m.machine, p, L"dnsext.dll", forwarding, 0x52000000);
       },
       ""},
  };
  for (const Case& c : cases) {
    // A new machine for each case, since the arrangements delete files, swap modules and patch
    // code that a later case expects intact.
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll", L"dnsapi.dll"});
    c.arrange(m, host);
    EXPECT_EQ(Check(host, c.exportName, c.library, c.restore), c.result) << c.what;
    if (!c.after.empty()) {
      // Looks at sendto whatever export the case names. For "SENDTO" this shows that a name
      // differing in case did not lead to a restore of the real sendto.
      EXPECT_EQ(EntryBytes(host, m.libraries.Address(host, L"ws2_32.dll", "sendto")), c.after) << c.what;
    }
    // Holds for early failures as much as for full runs: neither the process handle nor a library
    // file may stay open.
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

TEST(CheckExportHook, ARestoredEntryGetsItsOldProtectionBack) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
  uint32_t sendto = m.libraries.Address(host, L"ws2_32.dll", "sendto");
  Patch(host, sendto);
  // Set after the patch, so this is the protection CheckExportHook finds. It grants no write
  // access, which lets the test tell a restore that puts it back from one that leaves the page
  // writable.
  host.memory.SetProtection(sendto, 5, PAGE_EXECUTE_READ);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, sendto), std::string(hooks_test::kSendtoBytes, 5));
  EXPECT_EQ(host.memory.Protection(sendto), static_cast<uint32_t>(PAGE_EXECUTE_READ));
  // Only the five bytes were written: the byte after them is the file's return.
  EXPECT_EQ(host.memory.Read(sendto + 5, 1), std::vector<uint8_t>{0xC3});
}

TEST(CheckExportHook, ALibraryTheToolNeverLoadedIsCheckedThroughItsFileAtTheTargetsBase) {
  Machine m;
  // A precondition of the test: with no copy of dnsapi.dll in the tool's own process, the
  // reference bytes can come from nowhere but the file.
  ASSERT_EQ(m.machine.processes.Self().ModuleNamed(L"dnsapi.dll"), nullptr);
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  // Loaded elsewhere than the file's ImageBase, with nothing to relocate at the entry.
  winsim::MapModuleImage(host, SystemLibraries::Path(L"dnsapi.dll"), 0x00D90000);
  // The entry is found from the base in the target plus the export's RVA. An address worked out
  // from the file's ImageBase would miss it.
  uint32_t query = 0x00D90000 + m.libraries.Rva(L"dnsapi.dll", "DnsQuery_A");
  EXPECT_EQ(Check(host, "DnsQuery_A", "dnsapi.dll", 0), 0);
  // From here the same process goes through clean, patched and restored, with results 0, 1 and 0.
  // The check without a restore must leave the jump there for the next call to find.
  Patch(host, query);
  EXPECT_EQ(Check(host, "DnsQuery_A", "dnsapi.dll", 0), 1);
  EXPECT_EQ(Check(host, "DnsQuery_A", "dnsapi.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, query), std::string(hooks_test::kDnsQueryBytes, 5));
}

// Comparing with the raw file bytes would report a hook in an untouched library, and writing them
// back would leave an instruction that reads from the wrong address. The file's bytes have to be
// relocated to the target's base first.
TEST(CheckExportHook, ARelocatedEntryIsComparedAndRestoredAsTheLoaderLeftIt) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  winsim::PeImageBuilder builder(0x10000000);
  // mov eax, [0x10003000]: an absolute address in the first five bytes.
  uint32_t entry = builder.AddFunction("Absolute", std::string("\xa1\x00\x30\x00\x10\xc3", 6));
  // The address operand starts one byte into the instruction, after the opcode 0xA1.
  builder.AddRelocation(entry + 1);
  MapOwnLibrary(m.machine, host, L"abs.dll", builder, 0x00E00000);
  const uint32_t address = 0x00E00000 + entry;
  const std::string loaded = EntryBytes(host, address);
  // The image moves from 0x10000000 to 0x00E00000, so the operand 0x10003000 becomes 0x00E03000,
  // stored low byte first as 00 30 E0 00. Without this difference the checks below would pass even
  // if relocation were ignored.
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
  // The second module gets a file with the same content, so one RVA serves both and the modules
  // differ in path and base alone.
  m.machine.files.PutFile(L"C:\\other\\ws2_32.dll", m.machine.files.Contents(SystemLibraries::Path(L"ws2_32.dll")));
  winsim::MapModuleImage(host, L"C:\\other\\ws2_32.dll", 0x02000000);
  const uint32_t rva = m.libraries.Rva(L"ws2_32.dll", "sendto");

  // Only the second module is patched, so a search that went on past the first match would return
  // something other than 0, or remove this jump.
  Patch(host, 0x02000000 + rva);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), 0);
  EXPECT_EQ(EntryBytes(host, 0x02000000 + rva), kJump);  // the second is never looked at
  // Now the first module is patched too and is found, with the library name given in yet another
  // mix of letter case.
  Patch(host, 0x71AB0000 + rva);
  EXPECT_EQ(Check(host, "sendto", "WS2_32.dll", 0), 1);
}

TEST(CheckExportHook, OnlyTheFirst1024ModulesAreSearched) {
  // With 1023 modules before it ws2_32.dll is number 1024, the last one searched, and its hook is
  // found. With 1024 before it, it is number 1025 and counts as not loaded, which without a
  // restore gives 0.
  for (int before : {1023, 1024}) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {});
    // ntdll.dll and the image are two of the modules already there.
    for (int k = static_cast<int>(host.modules.size()); k < before; ++k)
      host.AddModule(L"C:\\m\\module" + std::to_wstring(k) + L".dll", 0, 0x1000);
    m.libraries.Load(host, L"ws2_32.dll");
    // Confirms the position the test depends on: ws2_32.dll was added last, behind exactly
    // `before` modules.
    ASSERT_EQ(host.modules.size(), static_cast<size_t>(before + 1));
    Patch(host, m.libraries.Address(host, L"ws2_32.dll", "sendto"));
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0), before < 1024 ? 1 : 0) << before;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
  }
}

TEST(CheckExportHook, AModulePathOf260OrMoreCharactersIsCutTo259BeforeItIsMatched) {
  // The first 259 characters end in the library's name; the file lies at that cut path.
  const std::wstring folder = L"C:\\" + std::wstring(259 - 3 - 11, L'd');
  // 3 characters for the drive, 245 for the folder and 11 for the backslash and file name make
  // 259, which with a terminator fills a buffer of 260.
  const std::wstring cut = folder + L"\\ws2_32.dll";
  ASSERT_EQ(cut.size(), 259u);
  for (uint32_t major : {6u, 5u}) {  // before Vista the cut name comes back unterminated
    Machine m;
    winsim::SystemOf(m.machine).major = major;
    winsim::Process& host = m.libraries.AddProcess(kHost, {});
    m.machine.files.PutFile(cut, m.machine.files.Contents(SystemLibraries::Path(L"ws2_32.dll")));
    // The file is mapped from the cut path, but the process reports a longer one whose file name
    // is other.dll. Only a match made on the first 259 characters can find ws2_32.dll here.
    winsim::MapModuleImage(host, cut, 0x71AB0000, cut + L"x\\more\\other.dll");
    Patch(host, 0x71AB0000 + m.libraries.Rva(L"ws2_32.dll", "sendto"));
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0), kHookFound) << major;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << major;
  }
}

// One LibraryFiles object serves several processes, as in a whole scan. What it keeps from one
// file must not be used for an image that was loaded from another build at the same path.
TEST(CheckExportHook, WhatWasReadOfAFileStandsOnlyForImagesWithItsHeaderValues) {
  Machine m;
  const HookedExport sendto = {"sendto", "ws2_32.dll"};
  {
    // Lives in a block of its own, so that it is destroyed before the test asks for open resources
    // at the end.
    LibraryFiles files(&sendto, 1);
    // The result, and 10 more when the headers were noted as altered.
    auto check = [&](winsim::Process& process) {
      // The module list is new in each call while `files` is shared, so anything carried from one
      // call to the next is carried by `files`.
      ProcessModules modules;
      UncheckedExport unchecked = {};
      int result = CheckExportHook("sendto", "ws2_32.dll", 0,
                                   platform::UniqueHandle(OpenProcess(kCheckAccess, FALSE, process.id)), modules,
                                   files, &unchecked);
      return unchecked.alsoNoted && unchecked.reason == kHeadersAltered ? 10 + result : result;
    };
    winsim::Process& old = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
    Patch(old, m.libraries.Address(old, L"ws2_32.dll", "sendto"));
    EXPECT_EQ(check(old), kHookFound);

    // The library is replaced on disk by another build of the same layout, which a new process loads.
    const std::wstring path = SystemLibraries::Path(L"ws2_32.dll");
    // Changes just the TimeDateStamp, 8 bytes after the PE signature. The process `old` keeps the
    // headers it was mapped with, while `fresh` gets the new ones.
    std::string build = m.machine.files.Contents(path);
    hooks_test::Put32(build, 0x80 + 8, 0x4802BDC6);
    m.machine.files.PutFile(path, build);
    winsim::Process& fresh = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
    Patch(fresh, m.libraries.Address(fresh, L"ws2_32.dll", "sendto"));
    // No 10 is added, so the new image was compared with the new file. Had the first file's values
    // been reused, the headers would have been noted as altered.
    EXPECT_EQ(check(fresh), kHookFound);
    // The old image has the new file's content: still checked, its headers named.
    EXPECT_EQ(check(old), 10 + kHookFound);
    // Asked again after `old`, to show that the mismatch found there does not stick to an image
    // that does match the file.
    EXPECT_EQ(check(fresh), kHookFound);
  }
  EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
}

// Offsets from "PE\0\0" (at 0x80 in every built image) of the three values
// that tell one build of a file from another.
const uint32_t kNtHeaders = 0x80;
// The signature takes 4 bytes and TimeDateStamp lies 4 bytes into the file header behind it.
const uint32_t kTimeDateStampAt = kNtHeaders + 8;
// 24 is the signature plus the 20-byte file header, which leads to the optional header.
// SizeOfImage and CheckSum have the same offsets there in PE32 and PE32+. The sums work as file
// offsets and, added to a module's base, as addresses, because the headers are mapped as they lie
// in the file.
const uint32_t kSizeOfImageAt = kNtHeaders + 24 + 56;
const uint32_t kCheckSumAt = kNtHeaders + 24 + 64;

// The library file as it is on disk now, with one 32-bit field changed.
void ChangeFile(winsim::Machine& machine, const std::wstring& path, uint32_t at, uint32_t value) {
  std::string bytes = machine.files.Contents(path);
  hooks_test::Put32(bytes, at, value);
  // A process that mapped the file earlier keeps its old headers, which is how the tests make file
  // and image disagree.
  machine.files.PutFile(path, bytes);
}

// A library whose export lies where a crafted file puts it; `sizeOfImage`
// is what both its file and its loaded headers say.
void MapCraftedLibrary(Machine& m, winsim::Process& p, const std::string& section, uint32_t virtualAddress,
                       uint32_t virtualSize, uint32_t exportRva, uint32_t sizeOfImage = 0) {
  winsim::PeImageBuilder crafted(0x10000000);
  crafted.AddFunction("near", "\xc3");
  crafted.AddSection(section, virtualAddress, virtualSize, 0x1000, std::string(0x1000, '\xcc'));
  crafted.AddExport("crafted", exportRva);
  // The library is mapped while its headers still give this small size. A forged size is written
  // afterwards, so it does not shape the mapping.
  crafted.SetSizeOfImage(0x3000);
  MapOwnLibrary(m.machine, p, L"crafted.dll", crafted, 0x10000000);
  // Zero means no forging: file and image both keep 0x3000.
  if (!sizeOfImage) return;
  // File and loaded headers get the same value, since a difference between them would itself be
  // noted as altered headers and the case would no longer test the forged size.
  ChangeFile(m.machine, L"C:\\test\\crafted.dll", kSizeOfImageAt, sizeOfImage);
  p.memory.WriteWord(0x10000000 + kSizeOfImageAt, sizeOfImage);
}

// Two groups share the table: modules whose headers or file do not fit together, and exports whose
// five bytes do not lie wholly in the module's own image. Both must end as kHookNotChecked, with
// the reason and the library's path filled in.
TEST(CheckExportHook, AModuleNotShownToBeItsFileOrAnEntryOutsideItIsNotCheckedAndNothingIsWritten) {
  struct Case {
    const char* what;
    const char* exportName;
    const char* library;
    std::function<void(Machine&, winsim::Process&)> arrange;
    UncheckedReason reason;
    const char* libraryPath;
  };
  const std::wstring ws2 = SystemLibraries::Path(L"ws2_32.dll");
  const char* ws2Path = "C:\\WINDOWS\\system32\\ws2_32.dll";
  auto base = [](winsim::Process& p) { return p.ModuleNamed(L"ws2_32.dll")->base; };
  const Case cases[] = {
      // The same build's other kind: a PE32 image is no evidence of a PE32+ file, nor the reverse.
      {"a PE32+ file of the same values", "sendto", "ws2_32.dll",
       [&](Machine& m, winsim::Process&) { m.machine.files.PutFile(ws2, SystemLibraries::File(L"ws2_32.dll", true)); },
       kFileDiffersFromImage, ws2Path},
      {"no MZ at the module's base", "sendto", "ws2_32.dll",
       [&](Machine&, winsim::Process& p) { p.memory.WriteHalf(base(p), 0); }, kHeadersUnreadable, ws2Path},
      {"no PE signature where e_lfanew points", "sendto", "ws2_32.dll",
       [&](Machine&, winsim::Process& p) { p.memory.WriteWord(base(p) + kNtHeaders, 0); }, kHeadersUnreadable,
       ws2Path},
      {"e_lfanew past the end of the address space", "sendto", "ws2_32.dll",
       [&](Machine&, winsim::Process& p) { p.memory.WriteWord(base(p) + 0x3C, 0xFFFFFFF0); }, kHeadersUnreadable,
       ws2Path},
      {"the headers' page cannot be read", "sendto", "ws2_32.dll",
       [&](Machine&, winsim::Process& p) { p.memory.SetProtection(base(p), 1, PAGE_NOACCESS); }, kHeadersUnreadable,
       ws2Path},
      {"an export beyond SizeOfImage, in no section", "far", "far.dll",
       [](Machine& m, winsim::Process& p) {
         // RVA 0x90000 belongs to no section, so the file has no bytes for it and the address
         // 0x50090000 is outside the image.
         winsim::PeImageBuilder far(0x50000000);
         far.AddFunction("near", "\xc3");
         far.AddExport("far", 0x90000);
         MapOwnLibrary(m.machine, p, L"far.dll", far, 0x50000000);
       },
       kEntryOutsideImage, "C:\\test\\far.dll"},
      {"five bytes that run past the end of their section", "edge", "edge.dll",
       [](Machine& m, winsim::Process& p) {
         winsim::PeImageBuilder edge(0x51000000);
         edge.AddFunction("edge", "\x55\xb9");  // .text holds two bytes
         MapOwnLibrary(m.machine, p, L"edge.dll", edge, 0x51000000);
       },
       kEntryOutsideImage, "C:\\test\\edge.dll"},
      // At 0x10000000 + 0xF0401000 a 32-bit sum lands in the program's own
      // code at 0x00401000.
      {"an RVA in a section beyond SizeOfImage that wraps into the program", "crafted", "crafted.dll",
       [](Machine& m, winsim::Process& p) { MapCraftedLibrary(m, p, ".far", 0xF0401000, 0x1000, 0xF0401000); },
       kEntryOutsideImage, "C:\\test\\crafted.dll"},
      {"a SizeOfImage both headers forge, and base + RVA past 4 GB", "crafted", "crafted.dll",
       [](Machine& m, winsim::Process& p) {
         // The forged size 0xF0402000 is exactly the section's end, so a comparison of the RVA
         // with SizeOfImage passes. Base plus RVA is 0x100401000, which cut to 32 bits is
         // 0x00401000, so the sum has to be tested for passing 4 GB.
         MapCraftedLibrary(m, p, ".far", 0xF0401000, 0x1000, 0xF0401000, 0xF0402000);
       },
       kEntryOutsideImage, "C:\\test\\crafted.dll"},
      // Both headers claim 16 MB; the entry they allow lies in the image of
      // another library mapped behind the real one.
      {"a SizeOfImage both headers forge, reaching into another module", "crafted", "crafted.dll",
       [](Machine& m, winsim::Process& p) {
         // RVA 0x00500000 is below the forged 0x01000000 and leads to 0x10500000, which is where
         // the neighbour is mapped. The address is in use but belongs to another module, so the
         // headers alone cannot settle the question.
         MapCraftedLibrary(m, p, ".far", 0x00500000, 0x1000, 0x00500000, 0x01000000);
         p.AddModule(L"C:\\test\\neighbour.dll", 0x10500000, 0x1000);
       },
       kEntryOutsideImage, "C:\\test\\crafted.dll"},
      // RVA + 5 and the section's end both wrap to small values in 32 bits.
      {"an RVA whose five bytes wrap past 4 GB", "crafted", "crafted.dll",
       [](Machine& m, winsim::Process& p) { MapCraftedLibrary(m, p, ".top", 0xFFFFF000, 0xFFF, 0xFFFFFFFD); },
       kEntryOutsideImage, "C:\\test\\crafted.dll"},
  };
  for (const Case& c : cases) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
    // sendto is hooked in every case, so where ws2_32.dll is the library asked for, the result
    // hides a real hook and a restore would have something to write.
    Patch(host, m.libraries.Address(host, L"ws2_32.dll", "sendto"));
    c.arrange(m, host);
    // Taken after the arrangement, so that the case's own changes do not count as writes by the
    // check.
    const auto before = hooks_test::PagesOf(host);
    // The place the wrapping RVAs lead to. It is compared on its own, so damage to the program's
    // code shows up by itself.
    const std::vector<uint8_t> program = host.memory.Read(0x00401000, 5);
    for (int restore : {0, 1}) {
      // Cleared on each pass, so a reason left from the run without a restore cannot satisfy the
      // run with one.
      UncheckedExport unchecked = {};
      EXPECT_EQ(Check(host, c.exportName, c.library, restore, &unchecked), kHookNotChecked) << c.what;
      EXPECT_EQ(unchecked.reason, c.reason) << c.what;
      EXPECT_STREQ(unchecked.libraryPath, c.libraryPath) << c.what;
    }
    EXPECT_EQ(host.memory.Read(0x00401000, 5), program) << c.what;
    EXPECT_TRUE(hooks_test::PagesOf(host) == before) << c.what << ": a page's bytes or protection changed";
    // A write that was undone later would leave the pages equal, but its flush would still be on
    // record.
    EXPECT_THAT(winsim::MemoryOf(m.machine).flushes, IsEmpty()) << c.what;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

// Header values a process can write itself, and an update on disk can keep
// while the layout stays: the content decides, and the header values only
// whether a restore needs more of the file's bytes in memory.
TEST(CheckExportHook, AlteredHeaderValuesOverTheFilesContentAreReportedAndRestoredOnlyWhereTheBytesAfterTheFiveAgree) {
  struct Case {
    const char* what;
    std::function<void(Machine&, winsim::Process&)> alter;
  };
  const std::wstring ws2 = SystemLibraries::Path(L"ws2_32.dll");
  auto base = [](winsim::Process& p) { return p.ModuleNamed(L"ws2_32.dll")->base; };
  // The first three change the file under a loaded image, the others the loaded headers over an
  // unchanged file. A loaded magic of PE32+ is just an altered value here, while a file that
  // really is PE32+ is refused in the test above.
  const Case cases[] = {
      {"another TimeDateStamp in the file",
       [&](Machine& m, winsim::Process&) { ChangeFile(m.machine, ws2, kTimeDateStampAt, 0x4802BDC6); }},
      {"another SizeOfImage in the file",
       [&](Machine& m, winsim::Process&) { ChangeFile(m.machine, ws2, kSizeOfImageAt, 0x5000); }},
      {"another CheckSum in the file",
       [&](Machine& m, winsim::Process&) { ChangeFile(m.machine, ws2, kCheckSumAt, 0x0001A3B6); }},
      {"one bit of the loaded TimeDateStamp flipped",
       [&](Machine&, winsim::Process& p) { p.memory.WriteWord(base(p) + kTimeDateStampAt, 0x4802BDC5 ^ 0x100); }},
      {"another file's TimeDateStamp in the loaded headers",
       [&](Machine&, winsim::Process& p) { p.memory.WriteWord(base(p) + kTimeDateStampAt, 0x3B7D8410); }},
      {"a loaded magic that says PE32+",
       [&](Machine&, winsim::Process& p) { p.memory.WriteHalf(base(p) + kNtHeaders + 24, 0x20B); }},
  };
  for (const Case& c : cases) {
    // Each alteration runs twice. Detection must not depend on the bytes after the entry, but the
    // restore must: if they differ from the file, its five bytes may come from another build and
    // could break the code they are written into.
    for (bool tailAgrees : {true, false}) {
      Machine m;
      winsim::Process& host = m.libraries.AddProcess(kHost, {L"ws2_32.dll"});
      const uint32_t sendto = m.libraries.Address(host, L"ws2_32.dll", "sendto");
      Patch(host, sendto);
      // Another build of the same layout: its code differs after the five bytes.
      if (!tailAgrees) host.memory.Write(sendto + 20, reinterpret_cast<const uint8_t*>("\x90"), 1);
      c.alter(m, host);
      UncheckedExport unchecked = {};
      EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0, &unchecked), kHookFound) << c.what;
      // alsoNoted marks a remark that comes along with a real result, here a hook, in contrast to
      // kHookNotChecked, where the reason explains why there is no result.
      EXPECT_TRUE(unchecked.alsoNoted) << c.what;
      EXPECT_EQ(unchecked.reason, kHeadersAltered) << c.what;
      // With a differing byte at sendto + 20 the restore is declined: the result stays kHookFound
      // and the jump stays in place.
      EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), tailAgrees ? kHookNone : kHookFound) << c.what;
      EXPECT_EQ(EntryBytes(host, sendto), tailAgrees ? std::string(hooks_test::kSendtoBytes, 5) : kJump) << c.what;
      EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
    }
  }
}

TEST(CheckExportHook, ARestoreAcrossAPageBoundaryGivesEachPageItsOwnProtectionBackAndFlushesTheFiveBytes) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  // The helper leaves the entry already hooked, as the next check shows, with the five bytes split
  // over two pages of different protection inside one mapping.
  const uint32_t sendto = hooks_test::AddPageCrossingSendto(m.machine, host, hooks_test::kOneMapping);
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 0), kHookFound);
  EXPECT_THAT(winsim::MemoryOf(m.machine).flushes, IsEmpty());
  EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), kHookNone);
  EXPECT_EQ(EntryBytes(host, sendto), std::string(hooks_test::kSendtoBytes, 5));
  EXPECT_EQ(host.memory.Protection(sendto), static_cast<uint32_t>(PAGE_EXECUTE_READ));
  // By sendto + 2 the second page has begun. Giving both pages the protection noted for the first
  // would make this one executable.
  EXPECT_EQ(host.memory.Protection(sendto + 2), static_cast<uint32_t>(PAGE_READONLY));
  // One flush for the whole range, not one per page, and for the process that was written to.
  EXPECT_EQ(winsim::MemoryOf(m.machine).flushes,
            (std::vector<winsim::InstructionCacheFlush>{{host.id, sendto, 5}}));
  EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
}

TEST(CheckExportHook, ARestoreThatIsRefusedOrDoesNotStayIsStillHooked) {
  struct Case {
    const char* what;
    // A pointer to member picks which of the simulator's two sets of process ids the host is put
    // in, so one test body covers both kinds of failure.
    std::set<uint32_t> winsim::MemoryControl::*writes;
    size_t flushes;  // only a write that succeeded is flushed
  };
  const Case cases[] = {
      {"a write the process refuses", &winsim::MemoryControl::refuseWritesTo, 0},
      {"a write that succeeds and does not stay", &winsim::MemoryControl::dropWritesTo, 1},
  };
  for (const Case& c : cases) {
    Machine m;
    winsim::Process& host = m.libraries.AddProcess(kHost, {});
    const uint32_t sendto = hooks_test::AddPageCrossingSendto(m.machine, host, hooks_test::kOneMapping);
    (winsim::MemoryOf(m.machine).*c.writes).insert(host.id);
    // In the second case the write reports success, so the hook can be reported as still there
    // only by reading the entry again after writing.
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", 1), kHookFound) << c.what;
    EXPECT_EQ(EntryBytes(host, sendto), kJump) << c.what;
    // The protections must be put back on the failing paths too, not just after a successful
    // restore.
    EXPECT_EQ(host.memory.Protection(sendto), static_cast<uint32_t>(PAGE_EXECUTE_READ)) << c.what;
    EXPECT_EQ(host.memory.Protection(sendto + 2), static_cast<uint32_t>(PAGE_READONLY)) << c.what;
    EXPECT_EQ(winsim::MemoryOf(m.machine).flushes.size(), c.flushes) << c.what;
    EXPECT_THAT(m.machine.OpenResources(), IsEmpty()) << c.what;
  }
}

// Five bytes whose last ones lie in a mapping of their own are not all in
// the image mapped at the module's base, whatever its headers say.
TEST(CheckExportHook, FiveBytesThatRunIntoAnotherMappingAreNotChecked) {
  Machine m;
  winsim::Process& host = m.libraries.AddProcess(kHost, {});
  // Differs from the page-crossing restore above in the mapping argument alone. There the split
  // entry is checked and restored, so it is the second mapping, not the page boundary, that rules
  // the check out here.
  hooks_test::AddPageCrossingSendto(m.machine, host, hooks_test::kTwoMappings);
  const auto before = hooks_test::PagesOf(host);
  for (int restore : {0, 1}) {
    UncheckedExport unchecked = {};
    EXPECT_EQ(Check(host, "sendto", "ws2_32.dll", restore, &unchecked), kHookNotChecked);
    EXPECT_EQ(unchecked.reason, kEntryOutsideImage);
  }
  EXPECT_TRUE(hooks_test::PagesOf(host) == before);
  EXPECT_THAT(m.machine.OpenResources(), IsEmpty());
}

}  // namespace
