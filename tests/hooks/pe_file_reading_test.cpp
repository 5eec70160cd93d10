// An export's RVA from the file's own export table, and the loader's
// relocations of the entry bytes, read through CPEFile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hooks/image_bytes.h"
#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"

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
  DWORD offset = 0;
  EXPECT_EQ(file.RvaToFileOffset(rva, &offset), 1);
  BYTE entry[5];
  for (int k = 0; k < 5; ++k) entry[k] = static_cast<BYTE>(bytes[offset + k]);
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

}  // namespace
