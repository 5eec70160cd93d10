// An export's RVA from the file's own export table, and the loader's
// relocations of the entry bytes, read through CPEFile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hooks/export_hook_check.h"
#include "hooks/hook_machine.h"
#include "hooks/image_bytes.h"
#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/module_image.h"

namespace {

using testing::IsEmpty;

const wchar_t kPath[] = L"C:\\Windows\\System32\\dnsapi.dll";
const char kPathA[] = "C:\\Windows\\System32\\dnsapi.dll";

using hooks_test::Put32;

// The file offset of the section named `name` (default layout: headers at 0x80).
size_t SectionOffset(const std::string& bytes, const char* name) {
  const size_t table = 0x80 + 24 + 224;
  for (size_t at = table; at < 0x200; at += 40)
    if (bytes.compare(at, std::char_traits<char>::length(name), name) == 0)
      return static_cast<uint8_t>(bytes[at + 20]) | static_cast<uint8_t>(bytes[at + 21]) << 8;
  ADD_FAILURE() << "no section " << name;
  return 0;
}

struct Lookup {
  int found;
  DWORD rva;
};

Lookup Find(winsim::Machine& machine, const std::string& bytes, const char* name) {
  machine.files.PutFile(kPath, bytes);
  CPEFile file(kPathA);
  EXPECT_EQ(file.Open(), 1);
  Lookup lookup{0, 0xFEEDu};
  lookup.found = FindExportRva(file, name, &lookup.rva);
  return lookup;
}

TEST(FindExportRva, GivesTheRvaOfANamedExportAndNothingForwardedOrAbsent) {
  winsim::Machine machine;
  winsim::PeImageBuilder builder(0x6EC00000);
  DWORD a = builder.AddFunction("DnsQuery_A", "\x8d\x4c\x24\x04\x83");
  DWORD w = builder.AddFunction("DnsQuery_W", "\x8d\x4c\x24\x04\x83");
  builder.AddForwarder("DnsQuery_UTF8", "dnsext.DnsQuery_UTF8");
  builder.AddExport("Outside", 0x90000);
  builder.AddExport("Unused", 0);
  builder.AddExport("DnsQuery_A", w);  // a second entry of the same name
  const std::string bytes = builder.Build();

  struct {
    const char* name;
    int found;
    DWORD rva;
  } cases[] = {
      {"DnsQuery_A", 1, a},        {"DnsQuery_W", 1, w},    {"Outside", 1, 0x90000},
      {"DnsQuery_UTF8", 0, 0xFEED}, {"Unused", 0, 0xFEED},  {"dnsquery_a", 0, 0xFEED},
      {"DnsQuery", 0, 0xFEED},     {"DnsQuery_AX", 0, 0xFEED}, {"", 0, 0xFEED},
  };
  for (const auto& c : cases) {
    Lookup lookup = Find(machine, bytes, c.name);
    EXPECT_EQ(lookup.found, c.found) << c.name;
    EXPECT_EQ(lookup.rva, c.rva) << c.name;
  }
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

TEST(FindExportRva, FindsNothingInADirectoryItCannotReadWhole) {
  winsim::PeImageBuilder builder(0x6EC00000);
  builder.AddFunction("sendto", "\x55\xb9\x01\x00\x00");
  const std::string good = builder.Build();
  const size_t dir = SectionOffset(good, ".edata");
  const size_t optional = 0x80 + 24;
  const DWORD dirRva = builder.ExportDirectoryRva();
  ASSERT_EQ(good.compare(dir + 50, 8, "test.dll"), 0) << "the directory is not where the test looks";

  // With one export: the function table at +40, the name pointers at +44.
  struct {
    const char* what;
    size_t at;
    uint32_t value;
    const char* name;
  } cases[] = {
      {"no export directory", optional + 96, 0, "sendto"},
      {"a directory smaller than its fixed part", optional + 100, 39, "sendto"},
      {"a directory in no section", optional + 96, 0x70000, "sendto"},
      {"a directory that says it is larger than the file", optional + 100, 0x7FFFFFFF, "absent"},
      {"a name table outside the directory", dir + 32, 0x1000, "sendto"},
      {"a name table that wraps around", dir + 32, 0xFFFFFFFE, "sendto"},
      {"a name outside the directory", dir + 44, 0x1000, "sendto"},
      {"an ordinal table outside the directory", dir + 36, dirRva + 0x10000, "sendto"},
      {"a function table outside the directory", dir + 28, 0x1000, "sendto"},
      {"more names than the table holds", dir + 24, 0x40000000, "absent"},
      {"an ordinal past the function count", dir + 20, 0, "sendto"},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    std::string bytes = good;
    Put32(bytes, c.at, c.value);
    Lookup lookup = Find(machine, bytes, c.name);
    EXPECT_EQ(lookup.found, 0) << c.what;
    EXPECT_EQ(lookup.rva, 0xFEEDu) << c.what;
    EXPECT_THAT(machine.OpenResources(), IsEmpty()) << c.what;
  }
}

// The entry bytes as the loader leaves them at `base`, computed by the reader.
std::string Relocated(const std::string& bytes, DWORD rva, ULONGLONG delta, int* result) {
  winsim::Machine machine;
  machine.files.PutFile(kPath, bytes);
  CPEFile file(kPathA);
  EXPECT_EQ(file.Open(), 1);
  BYTE entry[5] = {};
  EXPECT_TRUE(ReadMappedBytes(file, rva, 5, entry));
  EntryRelocations relocations;
  ReadEntryRelocations(file, rva, 5, &relocations);
  *result = ApplyEntryRelocations(relocations, entry, 5, delta);
  return std::string(reinterpret_cast<char*>(entry), 5);
}

TEST(ApplyEntryRelocations, MovesEveryHighLowWordThatTouchesTheEntryBytes) {
  // Code: 16 bytes of words 0x11111111, 0x22222222, ... so each relocation's
  // effect on the five bytes shows.
  std::string code;
  for (char k = 1; k <= 4; ++k) code += std::string(4, static_cast<char>(k * 0x11));
  const DWORD delta = 0x01000001;
  struct {
    const char* what;
    std::vector<int> words;  // offsets of relocated words from the entry (entry at code + 4)
    std::string expected;
  } cases[] = {
      {"none", {}, "\x22\x22\x22\x22\x33"},
      {"one at the entry", {0}, "\x23\x22\x22\x23\x33"},
      {"one at the last entry byte", {4}, "\x22\x22\x22\x22\x34"},
      {"one three bytes before", {-3}, std::string("\x23\x22\x22\x22\x33", 5)},
      {"one four bytes before is outside", {-4}, "\x22\x22\x22\x22\x33"},
      {"one past the entry bytes is outside", {5}, "\x22\x22\x22\x22\x33"},
      {"a word listed twice is moved twice", {0, 0}, "\x24\x22\x22\x24\x33"},
      {"overlapping words move in turn", {-1, 1}, "\x22\x23\x23\x22\x34"},
  };
  for (const auto& c : cases) {
    winsim::PeImageBuilder builder(0x10000000);
    DWORD start = builder.AddCode(code);
    DWORD entry = start + 4;
    for (int word : c.words) builder.AddRelocation(entry + word);
    builder.AddRelocation(0x1800);  // another word of the same page
    builder.AddRelocation(0x5000);  // a word of another page
    int result = 0;
    std::string got = Relocated(builder.Build(), entry, delta, &result);
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_EQ(testing::PrintToString(got), testing::PrintToString(c.expected)) << c.what;
  }
}

TEST(ApplyEntryRelocations, MovesEveryDir64WordThatTouchesTheEntryBytesByTheWholeDifference) {
  // A PE32+ library above 4 GB: code of 0x11 bytes, the entry 8 bytes in.
  const std::string code(24, '\x11');
  struct {
    const char* what;
    std::vector<int> dir64, highLow;  // offsets of relocated words from the entry
    ULONGLONG delta;
    std::string expected;
  } cases[] = {
      {"one at the entry", {0}, {}, 0x0101010101010101ull, "\x12\x12\x12\x12\x12"},
      {"one seven bytes before", {-7}, {}, 0x0101010101010101ull, "\x12\x11\x11\x11\x11"},
      {"one eight bytes before is outside", {-8}, {}, 0x0101010101010101ull, "\x11\x11\x11\x11\x11"},
      {"one at the last entry byte", {4}, {}, 0x0101010101010101ull, "\x11\x11\x11\x11\x12"},
      {"one past the entry bytes is outside", {5}, {}, 0x0101010101010101ull, "\x11\x11\x11\x11\x11"},
      // The entry bytes are the word's upper half: only the upper half of the difference reaches them.
      {"the upper half of the difference", {-4}, {}, 0x0203040500000000ull, "\x16\x15\x14\x13\x11"},
      {"a carry out of the lower half", {-4}, {}, 0xEEEEEEEFull, "\x12\x11\x11\x11\x11"},
      // A HIGHLOW word gets the lower half and carries nothing beyond its four bytes.
      {"a HIGHLOW word beside it", {-4}, {0}, 0x01010101EEEEEEEFull, "\x02\x01\x01\x01\x11"},
      {"a loaded base below the file's ImageBase", {0}, {}, 0ull - 0x7FF800000000ull, "\x11\x11\x11\x11\x19"},
  };
  for (const auto& c : cases) {
    winsim::PeImageBuilder builder(0x7FF86EC00000ull);
    builder.SetPe32Plus();
    DWORD entry = builder.AddCode(code) + 8;
    for (int word : c.dir64) builder.AddDir64Relocation(entry + word);
    for (int word : c.highLow) builder.AddRelocation(entry + word);
    builder.AddDir64Relocation(0x1800);  // another word of the same page
    int result = 0;
    std::string got = Relocated(builder.Build(), entry, c.delta, &result);
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_EQ(testing::PrintToString(got), testing::PrintToString(c.expected)) << c.what;
  }
}

TEST(ApplyEntryRelocations, LeavesTheBytesAtTheFilesOwnBaseAndFailsOnRelocationsItCannotRead) {
  winsim::PeImageBuilder builder(0x10000000);
  DWORD entry = builder.AddCode(std::string("\xb8\x00\x10\x00\x10\xc3", 6));
  builder.AddRelocation(entry + 1);
  const std::string good = builder.Build();
  int result = 0;
  EXPECT_EQ(Relocated(good, entry, 0, &result), std::string("\xb8\x00\x10\x00\x10", 5));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Relocated(good, entry, 0x00F00000, &result), std::string("\xb8\x00\x10\xf0\x10", 5));
  EXPECT_EQ(result, 1);

  std::string bytes = good;
  Put32(bytes, 0x80 + 24 + 136, 0x70000);  // the relocation table in no section
  EXPECT_EQ(Relocated(bytes, entry, 0x00F00000, &result), std::string("\xb8\x00\x10\x00\x10", 5));
  EXPECT_EQ(result, 0);
  // Without relocations the loader could not have moved anything.
  Put32(bytes, 0x80 + 24 + 140, 0);
  Relocated(bytes, entry, 0x00F00000, &result);
  EXPECT_EQ(result, 1);
}

// A relocation table as written, block by block: a block's SizeOfBlock is
// its header and entries plus `sizeError`.
struct Block {
  DWORD page;
  std::vector<WORD> entries;
  int sizeError;
};

std::string Table(const std::vector<Block>& blocks) {
  std::string table;
  for (const Block& block : blocks) {
    const size_t at = table.size();
    table.resize(at + 8 + 2 * block.entries.size());
    Put32(table, at, block.page);
    Put32(table, at + 4, static_cast<uint32_t>(8 + 2 * block.entries.size() + block.sizeError));
    for (size_t k = 0; k < block.entries.size(); ++k) hooks_test::Put16(table, at + 8 + 2 * k, block.entries[k]);
  }
  return table;
}

const DWORD kTableRva = 0x8000;
const DWORD kEntryAt = 20;

// A PE32 library whose code is `code` and whose relocation directory is
// `table` (of `size` bytes, the table's own size when 0), in a section of
// its own; *entry is the RVA of the code's byte kEntryAt. `exports` are
// names and their offsets in the code.
std::string WithTable(const std::string& code, const std::string& table, DWORD* entry, DWORD size = 0,
                      const std::vector<std::pair<std::string, DWORD>>& exports = {}) {
  winsim::PeImageBuilder builder(0x10000000);
  const DWORD start = builder.AddCode(code);
  *entry = start + kEntryAt;
  for (const auto& name : exports) builder.AddExport(name.first, start + name.second);
  builder.AddSection(".reloc", kTableRva, 0x1000, 0x1000, table);
  std::string bytes = builder.Build();
  Put32(bytes, 0x80 + 24 + 136, kTableRva);
  Put32(bytes, 0x80 + 24 + 140, size ? size : static_cast<uint32_t>(table.size()));
  return bytes;
}

WORD Entry(WORD type, DWORD rva) { return static_cast<WORD>(type << 12 | (rva & 0xFFF)); }

// Code ee (16 times), then 00 11 22 ... ff; the entry bytes are 44 55 66 77 88.
std::string Ramp() {
  std::string code(16, '\xee');
  for (int k = 0; k < 16; ++k) code += static_cast<char>(k * 0x11);
  return code;
}

TEST(ApplyEntryRelocations, MovesHalvesAndAdjustedHalvesByTheFormatsRulesAndRefusesTypesItDoesNotApply) {
  const DWORD entry = winsim::PeImageBuilder::kTextRva + kEntryAt;
  const DWORD page = entry & ~0xFFFu;
  struct {
    const char* what;
    std::vector<WORD> entries;  // of the entry's page
    ULONGLONG delta;
    int result;
    std::string expected;
  } cases[] = {
      {"HIGH adds the difference's upper half", {Entry(1, entry)}, 0x12345678, 1, "\x78\x67\x66\x77\x88"},
      {"HIGH a byte before", {Entry(1, entry - 1)}, 0x12345678, 1, "\x56\x55\x66\x77\x88"},
      {"LOW adds the lower half", {Entry(2, entry + 1)}, 0x12345678, 1, "\x44\xcd\xbc\x77\x88"},
      {"LOW at the last byte carries out of the span", {Entry(2, entry + 4)}, 0x12345678, 1,
       std::string("\x44\x55\x66\x77\x00", 5)},
      {"HIGHADJ rounds up when the low half and the difference pass 0x8000", {Entry(4, entry), 0x7000}, 0x8000, 1,
       "\x45\x55\x66\x77\x88"},
      {"HIGHADJ's low half is signed", {Entry(4, entry), 0x9000}, 0x8000, 1, "\x44\x55\x66\x77\x88"},
      {"HIGHADJ with the upper half of the difference", {Entry(4, entry + 2), 0x0100}, 0x00020000, 1,
       "\x44\x55\x68\x77\x88"},
      {"HIGHADJ's parameter is no entry of its own", {Entry(4, entry + 2), Entry(3, entry)}, 1, 1,
       "\x44\x55\x66\x77\x88"},
      {"ABSOLUTE is skipped", {Entry(0, entry), Entry(0, entry + 1)}, 0x01010101, 1, "\x44\x55\x66\x77\x88"},
      {"an unknown type at the entry", {Entry(5, entry)}, 0x01010101, 0, ""},
      {"an unknown type fifteen bytes before", {Entry(9, entry - 15)}, 0x01010101, 0, ""},
      {"an unknown type sixteen bytes before is out of reach", {Entry(9, entry - 16)}, 0x01010101, 1,
       "\x44\x55\x66\x77\x88"},
      {"an unknown type past the span", {Entry(7, entry + 5)}, 0x01010101, 1, "\x44\x55\x66\x77\x88"},
      {"an unknown type, loaded at the ImageBase", {Entry(5, entry)}, 0, 1, "\x44\x55\x66\x77\x88"},
  };
  for (const auto& c : cases) {
    DWORD at = 0;
    std::string bytes = WithTable(Ramp(), Table({{page, c.entries, 0}}), &at);
    ASSERT_EQ(at, entry);
    int result = -1;
    std::string got = Relocated(bytes, entry, c.delta, &result);
    EXPECT_EQ(result, c.result) << c.what;
    if (c.result) EXPECT_EQ(testing::PrintToString(got), testing::PrintToString(c.expected)) << c.what;
  }
}

TEST(ApplyEntryRelocations, ATableItCannotWalkBlockByBlockIsNoTableAndMovesNothing) {
  const DWORD entry = winsim::PeImageBuilder::kTextRva + kEntryAt;
  const DWORD page = entry & ~0xFFFu;
  // The second block's header read as entries of the first would name the
  // entry bytes as a HIGHLOW word.
  const DWORD lure = 0x3000 | (entry & 0xFFF);
  struct {
    const char* what;
    std::vector<Block> blocks;
    DWORD size;  // the directory's size; 0 for the table's own
    int result;
  } cases[] = {
      {"a walkable table", {{0x5000, {Entry(3, 0x5010), 0}, 0}, {page, {Entry(3, entry)}, 0}}, 0, 1},
      {"a size past the table", {{page, {0}, 0x1000}, {lure, {0}, 0}}, 0, 0},
      {"a size past the table by two", {{page, {Entry(3, entry)}, 2}}, 0, 0},
      {"a size of 0", {{page, {Entry(3, entry)}, -10}}, 0, 0},
      {"a size of 4", {{page, {Entry(3, entry)}, -6}}, 0, 0},
      {"an odd size", {{page, {Entry(3, entry), 0}, -1}}, 0, 0},
      {"bytes after the last block too few for a header", {{page, {Entry(3, entry), 0}, 0}, {0, {}, 0}}, 16, 0},
      {"a HIGHADJ entry without its parameter", {{page, {Entry(3, entry), Entry(4, entry + 8)}, 0}}, 0, 0},
  };
  for (const auto& c : cases) {
    DWORD at = 0;
    std::string bytes = WithTable(Ramp(), Table(c.blocks), &at, c.size);
    int result = -1;
    std::string got = Relocated(bytes, entry, 0x01000000, &result);
    EXPECT_EQ(result, c.result) << c.what;
    if (c.result) EXPECT_EQ(got, "\x44\x55\x66\x78\x88") << c.what;
  }
}

TEST(ApplyEntryRelocations, FollowsSpansOfUpTo32BytesAndNoLonger) {
  const std::string code(48, '\x10');
  winsim::PeImageBuilder builder(0x10000000);
  const DWORD start = builder.AddCode(code);
  builder.AddRelocation(start + 28);  // a word of the span's last four bytes
  builder.AddRelocation(start + 31);  // one that begins at its last byte
  builder.AddRelocation(start + 32);  // one past it
  winsim::Machine machine;
  machine.files.PutFile(kPath, builder.Build());
  CPEFile file(kPathA);
  ASSERT_EQ(file.Open(), 1);
  BYTE span[EntryRelocations::kMaxBytes + 1];
  ASSERT_TRUE(ReadMappedBytes(file, start, sizeof span, span));

  EntryRelocations relocations;
  ReadEntryRelocations(file, start, EntryRelocations::kMaxBytes, &relocations);
  ASSERT_EQ(ApplyEntryRelocations(relocations, span, EntryRelocations::kMaxBytes, 0x01010101), 1);
  std::string expected(28, '\x10');
  expected += "\x11\x11\x11\x12";  // the first word, and the second word's lowest byte
  EXPECT_EQ(testing::PrintToString(std::string(reinterpret_cast<char*>(span), 32)),
            testing::PrintToString(expected));
  // Fewer bytes than were read: the same bytes as far as they go.
  BYTE five[5] = {0x10, 0x10, 0x10, 0x10, 0x10};
  EXPECT_EQ(ApplyEntryRelocations(relocations, five, 5, 0x01010101), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(five), 5), std::string(5, '\x10'));
  EXPECT_EQ(ApplyEntryRelocations(relocations, span, EntryRelocations::kMaxBytes + 1, 0x01010101), 0);

  ReadEntryRelocations(file, start, EntryRelocations::kMaxBytes + 1, &relocations);
  EXPECT_FALSE(relocations.read);
  EXPECT_EQ(ApplyEntryRelocations(relocations, span, EntryRelocations::kMaxBytes + 1, 0x01010101), 0);
}

// The hook check in a process that has the library loaded as the loader
// maps it: what the reader gives must be what the loader put there.
struct LoadedLibrary {
  LoadedLibrary() : libraries(machine) {
    machine.token.EnablePrivilege(L"SeDebugPrivilege");
    process = &libraries.AddProcess(L"C:\\WINDOWS\\system32\\svchost.exe", {});
  }
  // Maps `bytes` (as C:\test\lib.dll) at `base`.
  uint32_t Load(const std::string& bytes, uint32_t base) {
    machine.files.PutFile(L"C:\\test\\lib.dll", bytes);
    winsim::MapModuleImage(*process, L"C:\\test\\lib.dll", base);
    return base;
  }
  int Check(const char* name, int restore, UncheckedExport* unchecked = nullptr) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION,
                                FALSE, process->id);
    return CheckExportHook(name, "lib.dll", restore, platform::UniqueHandle(handle), unchecked);
  }
  winsim::Machine machine;
  hooks_test::SystemLibraries libraries;
  winsim::Process* process;
};

TEST(ReadMappedBytes, DataExportsInTheZerosPastRawDataAreCheckedAgainstZerosAndRestoredToThem) {
  winsim::PeImageBuilder builder(0x51000000);
  builder.AddSection(".data", 0x3000, 0x1000, 0x1000, std::string(0x200, 'd'));
  builder.AddSection(".rsrc", 0x4000, 0x200, 0x1200, std::string("MZ\x90\x00\x03", 5) + std::string(0x1FB, 'r'));
  builder.AddExport("_Raise_handler", 0x3200);  // where the raw data ends and the file goes on with "MZ"
  builder.AddExport("_iob", 0x3400);            // further into the zeros
  LoadedLibrary loaded;
  const uint32_t base = loaded.Load(builder.Build(), 0x51000000);
  const std::string zeros(5, '\0');
  for (const char* name : {"_Raise_handler", "_iob"}) {
    const uint32_t address = base + (name[1] == 'R' ? 0x3200 : 0x3400);
    EXPECT_EQ(loaded.Check(name, 1), kHookNone) << name;
    EXPECT_EQ(hooks_test::EntryBytes(*loaded.process, address), zeros) << name;
    hooks_test::Patch(*loaded.process, address);
    EXPECT_EQ(loaded.Check(name, 0), kHookFound) << name;
    EXPECT_EQ(loaded.Check(name, 1), kHookNone) << name;
    EXPECT_EQ(hooks_test::EntryBytes(*loaded.process, address), zeros) << name;
  }
  EXPECT_THAT(loaded.machine.OpenResources(), IsEmpty());
}

TEST(ApplyEntryRelocations, HalvesTheLoaderMovedAreNoHookAndARestorePutsTheMovedBytesBack) {
  // Three exports, each with a word of another type in its five bytes.
  const DWORD entry = winsim::PeImageBuilder::kTextRva + kEntryAt;
  std::string code = Ramp() + Ramp() + Ramp();
  const std::vector<std::pair<std::string, DWORD>> exports = {
      {"high", kEntryAt}, {"low", kEntryAt + 32}, {"highadj", kEntryAt + 64}};
  const std::vector<WORD> entries = {Entry(1, entry), Entry(2, entry + 32 + 1), Entry(4, entry + 64 + 2), 0x7000};
  DWORD at = 0;
  const std::string bytes = WithTable(code, Table({{entry & ~0xFFFu, entries, 0}}), &at, 0, exports);
  LoadedLibrary loaded;
  // 0x02348000 away: every half of the difference is non-zero.
  const uint32_t base = loaded.Load(bytes, 0x12348000);
  for (const auto& name : exports) {
    const uint32_t address = base + winsim::PeImageBuilder::kTextRva + name.second;
    const std::string moved = hooks_test::EntryBytes(*loaded.process, address);
    ASSERT_NE(moved, bytes.substr(0x200 + name.second, 5)) << name.first << ": the loader moved nothing";
    EXPECT_EQ(loaded.Check(name.first.c_str(), 1), kHookNone) << name.first;
    EXPECT_EQ(hooks_test::EntryBytes(*loaded.process, address), moved) << name.first << ": written over";
    hooks_test::Patch(*loaded.process, address);
    EXPECT_EQ(loaded.Check(name.first.c_str(), 0), kHookFound) << name.first;
    EXPECT_EQ(loaded.Check(name.first.c_str(), 1), kHookNone) << name.first;
    EXPECT_EQ(hooks_test::EntryBytes(*loaded.process, address), moved) << name.first;
  }
  EXPECT_THAT(loaded.machine.OpenResources(), IsEmpty());
}

TEST(ApplyEntryRelocations, RelocationsItCannotApplyLeaveTheEntryNotCheckedAndUnwritten) {
  const DWORD entry = winsim::PeImageBuilder::kTextRva + kEntryAt;
  const DWORD page = entry & ~0xFFFu;
  const std::vector<std::pair<std::string, DWORD>> exports = {{"sendto", kEntryAt}};
  DWORD at = 0;
  // Loaded from a file with a HIGHLOW word at the entry; then the file on
  // disk (same headers) has its relocations changed.
  const std::string good = WithTable(Ramp(), Table({{page, {Entry(3, entry), 0}, 0}}), &at, 0, exports);
  struct {
    const char* what;
    Block block;
  } cases[] = {
      {"a type the reader does not apply", {page, {Entry(5, entry), 0}, 0}},
      {"a block that runs past the table", {page, {Entry(3, entry), 0}, 8}},
      {"a block smaller than its header", {page, {Entry(3, entry), 0}, -8}},
  };
  const std::string jump(reinterpret_cast<const char*>(hooks_test::kJump), 5);
  for (const auto& c : cases) {
    const std::string file = WithTable(Ramp(), Table({c.block}), &at, 0, exports);
    {
      LoadedLibrary loaded;
      const uint32_t address = loaded.Load(good, 0x12340000) + entry;
      hooks_test::Patch(*loaded.process, address);
      loaded.machine.files.PutFile(L"C:\\test\\lib.dll", file);
      for (int restore : {0, 1}) {
        UncheckedExport unchecked = {};
        EXPECT_EQ(loaded.Check("sendto", restore, &unchecked), kHookNotChecked) << c.what;
        EXPECT_EQ(unchecked.reason, kRelocationsUnusable) << c.what;
        EXPECT_STREQ(unchecked.libraryPath, "C:\\test\\lib.dll") << c.what;
      }
      EXPECT_EQ(hooks_test::EntryBytes(*loaded.process, address), jump) << c.what;
    }
    // At its own ImageBase the loader moved nothing: the same file is evidence there.
    LoadedLibrary atBase;
    const uint32_t own = atBase.Load(file, 0x10000000) + entry;
    hooks_test::Patch(*atBase.process, own);
    EXPECT_EQ(atBase.Check("sendto", 1), kHookNone) << c.what;
    EXPECT_EQ(hooks_test::EntryBytes(*atBase.process, own), file.substr(0x200 + kEntryAt, 5)) << c.what;
  }
}

}  // namespace
