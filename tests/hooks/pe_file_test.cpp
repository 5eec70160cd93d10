// CPEFile on the images a library folder may hold: ordinary, damaged and unusual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hooks/image_bytes.h"
#include "hooks/pe_file.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"

namespace {

using testing::IsEmpty;

// Builds PE images in memory, stores them on a simulated machine and checks what CPEFile makes of
// them. A test puts bytes at the wide path kPath, constructs CPEFile with the same path in narrow
// characters, and calls Open before it looks at header fields, maps RVAs or reads. Damage is done
// by overwriting fields of the finished bytes; an offset such as 0x80 + 20 counts from 0x80, where
// the builder puts the NT headers unless told otherwise. The machine is declared before the
// CPEFile, so it outlives the object, and its OpenResources list shows what is still held.
const wchar_t kPath[] = L"C:\\Windows\\System32\\test.dll";
const char kPathA[] = "C:\\Windows\\System32\\test.dll";

using hooks_test::Put32;
using hooks_test::Put16;

// The name field has 8 bytes and no terminating zero when a name uses all 8, so the length is
// capped before the string is made.
std::string SectionName(const IMAGE_SECTION_HEADER& header) {
  return std::string(reinterpret_cast<const char*>(header.Name), strnlen(reinterpret_cast<const char*>(header.Name), 8));
}

// The length 6 is given because the code contains zeros: a string made from the bare literal would
// end after 0x55 0xb9 0x01. The function and the relocation give the image three sections, .text,
// .edata and .reloc, and the truncation cases below count on that table of 3 * 40 = 120 bytes.
std::string Library() {
  winsim::PeImageBuilder dll(0x6EC00000);
  uint32_t sendto = dll.AddFunction("sendto", std::string("\x55\xb9\x01\x00\x00\xc3", 6));
  dll.AddRelocation(sendto + 1);
  return dll.Build();
}

TEST(CPEFile, OpenRecordsTheHeaderValuesAndTheSectionTable) {
  winsim::Machine machine;
  winsim::PeImageBuilder builder(0x6EC00000);
  builder.AddFunction("sendto", "\x55\xb9\x01\x00\x00");
  builder.AddRelocation(0x1001);
  machine.files.PutFile(kPath, builder.Build());
  {
    // The inner block ends the object's life before the last check, which so proves that the
    // destructor closes the file.
    CPEFile file(kPathA);
    EXPECT_FALSE(file.m_hFile);
    EXPECT_THAT(machine.OpenResources(), IsEmpty());  // construction touches no file

    ASSERT_EQ(file.Open(), 1);
    EXPECT_TRUE(file.m_hFile);
    EXPECT_EQ(file.m_dwNtHeaderOffset, 0x80u);
    EXPECT_EQ(file.m_wNumberOfSections, 3u);
    // 96 fixed bytes of a PE32 optional header and 16 data directories of 8 bytes make 224.
    EXPECT_EQ(file.m_wSizeOfOptionalHeader, 224u);
    EXPECT_EQ(file.m_wCharacteristics, 0x2102u);
    EXPECT_EQ(file.m_dwImageBase, 0x6EC00000u);
    EXPECT_EQ(file.m_ExportDirectory.VirtualAddress, builder.ExportDirectoryRva());
    // The export directory structure alone takes 40 bytes; a larger size shows that the range also
    // covers the tables and names behind it.
    EXPECT_GT(file.m_ExportDirectory.Size, 40u);
    EXPECT_EQ(file.m_ImportDirectory.VirtualAddress, 0u);
    EXPECT_EQ(file.m_BaseRelocationDirectory.VirtualAddress, builder.RelocationDirectoryRva());
    EXPECT_EQ(SectionName(file.m_pSectionHeaders[0]), ".text");
    EXPECT_EQ(file.m_pSectionHeaders[0].VirtualAddress, 0x1000u);
    EXPECT_EQ(file.m_pSectionHeaders[0].PointerToRawData, 0x200u);
    EXPECT_EQ(SectionName(file.m_pSectionHeaders[1]), ".edata");
    EXPECT_EQ(SectionName(file.m_pSectionHeaders[2]), ".reloc");
    // Open leaves the file open and read-only for its caller, and nothing else.
    EXPECT_EQ(machine.OpenResources().size(), 1u);
  }
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

TEST(CPEFile, OpenFailsAndKeepsNoFileForWhatIsNotAPeImage) {
  std::string good = Library();
  // Damages a copy, so one case does not leak into the next. The lambdas passed in capture
  // nothing, which lets them convert to this plain function pointer.
  auto with = [&good](void (*damage)(std::string&)) {
    std::string bytes = good;
    damage(bytes);
    return bytes;
  };
  // In the offsets, 24 is the 4-byte signature plus the 20-byte file header. So 0x80 + 20 holds
  // the optional header's size, and 0x80 + 24 its magic. The cut at 100 leaves less than half of
  // the 224-byte optional header; the cut at 60 leaves one and a half of three section headers.
  // 0x1400 is 5120, more than the 4096-byte window. At 0xFFFFFFFE, adding even 2 bytes overflows
  // 32 bits.
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an empty file", ""},
      {"no MZ", with([](std::string& b) { b[1] = 'X'; })},
      {"only MZ", "MZ"},
      {"no PE signature where 0x3C points", with([](std::string& b) { Put32(b, 0x3C, 0x40); })},
      {"PE without its two zero bytes", with([](std::string& b) { b[0x83] = 1; })},
      {"0x3C pointing past the end", with([](std::string& b) { Put32(b, 0x3C, 0x7FFFFFF0); })},
      {"0x3C pointing where a request wraps around", with([](std::string& b) { Put32(b, 0x3C, 0xFFFFFFFE); })},
      {"the file ends inside the optional header", good.substr(0, 0x80 + 24 + 100)},
      {"the file ends inside the section table", good.substr(0, 0x80 + 24 + 224 + 60)},
      {"an optional header larger than the window", with([](std::string& b) { Put16(b, 0x80 + 20, 0x1400); })},
      // No loader maps it, so no layout of its fields can be trusted.
      {"an optional header of neither kind (a ROM image)", with([](std::string& b) { Put16(b, 0x80 + 24, 0x107); })},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    machine.files.PutFile(kPath, c.bytes);
    CPEFile file(kPathA);
    EXPECT_EQ(file.Open(), 0) << c.what;
    EXPECT_FALSE(file.m_hFile) << c.what;
    DWORD offset = 0x1234;
    // RVA 0 lies in the headers and maps in a good image with sections, so its refusal shows that
    // a failed Open leaves nothing to map with.
    EXPECT_EQ(file.RvaToFileOffset(0, &offset), 0) << c.what;
    EXPECT_THAT(machine.OpenResources(), IsEmpty()) << c.what;
  }

  // A good image is present here, so these failures come from the path alone: one is empty, the
  // other names no file.
  winsim::Machine machine;
  machine.files.PutFile(kPath, good);
  CPEFile unnamed("");
  EXPECT_EQ(unnamed.Open(), 0);
  CPEFile missing("C:\\Windows\\System32\\absent.dll");
  EXPECT_EQ(missing.Open(), 0);
  EXPECT_FALSE(missing.m_hFile);
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

TEST(CPEFile, AFileOthersHoldOpenForWritingOrDeletingIsStillRead) {
  // The holder shares everything, so whether Open succeeds depends on the share mode CPEFile
  // itself asks for. Windows refuses an open whose share mode does not permit the access another
  // handle already has, here writing or deleting.
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
    winsim::Machine machine;
    machine.files.PutFile(kPath, Library());
    machine.files.HoldOpen(kPath, access, kShareAll);
    CPEFile file(kPathA);
    EXPECT_EQ(file.Open(), 1) << std::hex << access;
    EXPECT_EQ(file.m_wNumberOfSections, 3u) << std::hex << access;
  }
}

TEST(CPEFile, ASectionTableBeyondTheFirst4096BytesIsReadWhole) {
  // One table that straddles the first window, one that lies wholly after it.
  for (uint32_t ntOffset : {0xE00u, 0x1800u}) {
    winsim::Machine machine;
    winsim::PeImageBuilder builder;
    // For NT headers at 0xE00 the table starts at 0xE00 + 24 + 224 = 0xEF8 and its 12 * 40 bytes
    // end at 0x10D8, across the 0x1000 boundary. The section data starts at 0x4000, clear of the
    // headers for both offsets.
    for (uint32_t k = 0; k < 12; ++k)
      builder.AddSection(".s" + std::to_string(k), 0x10000 + 0x1000 * k, 0x100, 0x4000 + 0x200 * k,
                         std::string(0x200, static_cast<char>('a' + k)));
    builder.SetNtHeaderOffset(ntOffset);
    machine.files.PutFile(kPath, builder.Build());
    CPEFile file(kPathA);
    ASSERT_EQ(file.Open(), 1) << ntOffset;
    ASSERT_EQ(file.m_wNumberOfSections, 12u);
    for (uint32_t k = 0; k < 12; ++k) {
      EXPECT_EQ(SectionName(file.m_pSectionHeaders[k]), ".s" + std::to_string(k)) << ntOffset;
      EXPECT_EQ(file.m_pSectionHeaders[k].VirtualAddress, 0x10000 + 0x1000 * k) << ntOffset;
      // For k = 11 the RVA 0x1B010 lies 0x10 into a section whose data starts at 0x5600, so the
      // offset is 0x5610. Wrong entries late in the table would show here.
      DWORD offset = 0;
      EXPECT_EQ(file.RvaToFileOffset(0x10000 + 0x1000 * k + 0x10, &offset), 1);
      EXPECT_EQ(offset, 0x4000 + 0x200 * k + 0x10);
    }
  }
}

TEST(CPEFile, RvasMapThroughTheFirstSectionThatHoldsThem) {
  winsim::Machine machine;
  winsim::PeImageBuilder builder;
  // As Wine's libraries: the second section lies 0x1000 lower in the file than in memory.
  builder.AddSection(".text", 0x1000, 0x800, 0x400, std::string(0x200, 't'));
  builder.AddSection(".data", 0x3000, 0x1000, 0x2000, std::string(0x400, 'd'));
  // .data ends at 0x4000, so RVA 0x4000 is the first that falls to .late: 0x5000 + (0x4000 -
  // 0x3000) = 0x6000. Below that .data comes first in the table and decides alone, even when its
  // own file data is too short.
  builder.AddSection(".late", 0x3000, 0x2000, 0x5000, std::string(0x1000, 'l'));  // overlaps .data
  machine.files.PutFile(kPath, builder.Build());
  CPEFile file(kPathA);
  ASSERT_EQ(file.Open(), 1);

  struct {
    DWORD rva;
    int mapped;
    DWORD offset;
  } cases[] = {
      {0x0, 1, 0x0},       {0x3FF, 1, 0x3FF},    // below the first section's RVA and file data: the headers
      {0x400, 0, 0},       {0xFFF, 0, 0},        // below the RVA but not below the file data
      {0x1000, 1, 0x400},  {0x1100, 1, 0x500},
      {0x1200, 1, 0x600},                        // exactly SizeOfRawData from the start
      {0x1201, 0, 0},      {0x17FF, 0, 0},       // inside the section but past its file data
      {0x1800, 0, 0},                            // VirtualAddress + VirtualSize is outside
      {0x2000, 0, 0},      {0x3000, 1, 0x2000},  {0x3400, 1, 0x2400},
      {0x3401, 0, 0},                            // .data decides, although .late would hold it
      {0x4000, 1, 0x6000}, {0x5000, 0, 0},       {0xFFFFFFFF, 0, 0},
  };
  for (const auto& c : cases) {
    // The odd start value shows whether the output was written: a refused RVA must leave the
    // caller's variable as it was.
    DWORD offset = 0xABCD;
    EXPECT_EQ(file.RvaToFileOffset(c.rva, &offset), c.mapped) << std::hex << c.rva;
    EXPECT_EQ(offset, c.mapped ? c.offset : 0xABCDu) << std::hex << c.rva;
  }
}

// Open accepts an image with no section table entries, but then no first section marks where the
// headers end, so even RVA 0 is refused.
TEST(CPEFile, AnImageWithoutSectionsMapsNoRva) {
  winsim::Machine machine;
  machine.files.PutFile(kPath, winsim::PeImageBuilder().Build());
  CPEFile file(kPathA);
  ASSERT_EQ(file.Open(), 1);
  EXPECT_EQ(file.m_wNumberOfSections, 0u);
  DWORD offset = 7;
  EXPECT_EQ(file.RvaToFileOffset(0, &offset), 0);
  EXPECT_EQ(file.RvaToFileOffset(0x1000, &offset), 0);
  EXPECT_EQ(offset, 7u);
}

// The table is found through the recorded size of the optional header. With the 224 bytes of a
// PE32 image instead of 240 it would be read 16 bytes too early.
TEST(CPEFile, A64BitImageHasItsSectionTableAfterTheLargerOptionalHeader) {
  winsim::Machine machine;
  winsim::PeImageBuilder builder(0x40000000);
  builder.SetPe32Plus();
  builder.AddSection(".text", 0x1000, 0x100, 0x400, std::string(0x200, '\x90'));
  builder.AddSection(".rdata", 0x2000, 0x100, 0x600, std::string(0x200, 'r'));
  machine.files.PutFile(kPath, builder.Build());
  CPEFile file(kPathA);
  ASSERT_EQ(file.Open(), 1);
  EXPECT_EQ(file.m_wSizeOfOptionalHeader, 240u);
  ASSERT_EQ(file.m_wNumberOfSections, 2u);
  EXPECT_EQ(SectionName(file.m_pSectionHeaders[1]), ".rdata");
  DWORD offset = 0;
  EXPECT_EQ(file.RvaToFileOffset(0x2010, &offset), 1);
  EXPECT_EQ(offset, 0x610u);
}

TEST(CPEFile, RecordsTheMagicImageBaseAndDataDirectoriesOfEitherKind) {
  struct {
    const char* what;
    bool plus;
    uint64_t imageBase;
    WORD magic;
    WORD optionalSize;
    DWORD narrowImageBase;  // m_dwImageBase
  } cases[] = {
      {"PE32", false, 0x6EC00000, 0x10B, 224, 0x6EC00000},
      {"PE32+ above 4 GB", true, 0x7FF86EC00000ull, 0x20B, 240, 0},
      {"PE32+ below 4 GB", true, 0x6EC00000, 0x20B, 240, 0},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::PeImageBuilder builder(c.imageBase);
    builder.SetPe32Plus(c.plus);
    uint32_t sendto = builder.AddFunction("sendto", "\x55\xb9\x01\x00\x00");
    builder.AddDir64Relocation(sendto + 1);
    machine.files.PutFile(kPath, builder.Build());
    CPEFile file(kPathA);
    ASSERT_EQ(file.Open(), 1) << c.what;
    EXPECT_EQ(file.m_wMagic, c.magic) << c.what;
    EXPECT_EQ(file.m_wSizeOfOptionalHeader, c.optionalSize) << c.what;
    EXPECT_EQ(file.m_ullImageBase, c.imageBase) << c.what;
    EXPECT_EQ(file.m_dwImageBase, c.narrowImageBase) << c.what;
    EXPECT_EQ(file.m_dwFileAlignment, 0x200u) << c.what;  // the builder's
    EXPECT_EQ(file.m_ExportDirectory.VirtualAddress, builder.ExportDirectoryRva()) << c.what;
    EXPECT_GT(file.m_ExportDirectory.Size, 40u) << c.what;
    EXPECT_EQ(file.m_BaseRelocationDirectory.VirtualAddress, builder.RelocationDirectoryRva()) << c.what;
    EXPECT_EQ(file.m_BaseRelocationDirectory.Size, 12u) << c.what;
    EXPECT_EQ(file.m_ImportDirectory.VirtualAddress, 0u) << c.what;
    ASSERT_EQ(file.m_wNumberOfSections, 3u) << c.what;
    EXPECT_EQ(SectionName(file.m_pSectionHeaders[2]), ".reloc") << c.what;
  }
}

// A field counts only if its last byte lies inside the stated size. PE32 has ImageBase at 28 to 32
// and the export directory at 96 to 104, so 32 and 104 are the smallest sizes that give them; for
// PE32+ 31 and 119 miss by one byte. Size 0 hides even the magic, and Open still succeeds.
TEST(CPEFile, AShortOptionalHeaderGivesOnlyTheFieldsInsideIt) {
  const uint64_t kWideBase = 0x7FF86EC00000ull;
  struct {
    bool plus;
    uint32_t size;
    bool magic, entryPoint, imageBase, exports;
  } cases[] = {
      {false, 0, false, false, false, false}, {false, 20, true, true, false, false},
      {false, 32, true, true, true, false},   {false, 104, true, true, true, true},
      // PE32+: an 8-byte ImageBase at 24, the export directory at 112.
      {true, 31, true, true, false, false},   {true, 32, true, true, true, false},
      {true, 119, true, true, true, false},   {true, 120, true, true, true, true},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    winsim::PeImageBuilder builder(c.plus ? kWideBase : 0x6EC00000);
    builder.SetPe32Plus(c.plus);
    builder.AddFunction("sendto", "\xc3");
    std::string bytes = builder.Build();
    // A non-zero entry point makes a 0 in the field mean that it was not taken from the file.
    Put32(bytes, 0x80 + 24 + 16, 0x1000);  // AddressOfEntryPoint
    // Changes the stated size and leaves the header bytes in place, so a reader that ignored the
    // size would still find values and fail the checks.
    Put16(bytes, 0x80 + 20, c.size);
    machine.files.PutFile(kPath, bytes);
    CPEFile file(kPathA);
    const std::string what = (c.plus ? "PE32+ " : "PE32 ") + std::to_string(c.size);
    ASSERT_EQ(file.Open(), 1) << what;
    EXPECT_EQ(file.m_wMagic, c.magic ? (c.plus ? 0x20Bu : 0x10Bu) : 0u) << what;
    EXPECT_EQ(file.m_dwAddressOfEntryPoint, c.entryPoint ? 0x1000u : 0u) << what;
    EXPECT_EQ(file.m_ullImageBase, c.imageBase ? (c.plus ? kWideBase : 0x6EC00000u) : 0u) << what;
    EXPECT_EQ(file.m_ExportDirectory.VirtualAddress, c.exports ? builder.ExportDirectoryRva() : 0u) << what;
    EXPECT_EQ(file.m_ResourceDirectory.Size, 0u);
  }
}

// Read takes the wanted size through its argument and returns the size it got the same way. The
// object owns the block: the next Read frees it, so a caller must not use an earlier pointer
// afterwards.
TEST(CPEFile, ASecondReadReplacesAndReleasesTheFirstBlock) {
  winsim::Machine machine;
  std::string bytes = Library();
  machine.files.PutFile(kPath, bytes);
  {
    CPEFile file(kPathA);
    ASSERT_EQ(file.Open(), 1);
    // Read works from the current file position, which Open has already moved, so the test sets it
    // first.
    ASSERT_NE(SetFilePointer(file.m_hFile.Get(), 0x200, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    DWORD size = 5;
    BYTE* first = file.Read(&size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 5), bytes.substr(0x200, 5));
    EXPECT_EQ(file.m_pReadBuffer.Get(), first);
    EXPECT_EQ(machine.LocalBlockCount(), 1u);

    // Reads go on from where the last one ended, and stop at the end of the file.
    size = 0x10000;
    BYTE* second = file.Read(&size);
    ASSERT_NE(second, nullptr);
    // 0x200 + 5 bytes lie before this read, so it gets the rest of the file and not the 0x10000
    // asked for.
    EXPECT_EQ(size, bytes.size() - 0x205);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second), 3), bytes.substr(0x205, 3));
    EXPECT_EQ(file.m_pReadBuffer.Get(), second);
    EXPECT_EQ(machine.LocalBlockCount(), 1u);
  }
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

}  // namespace
