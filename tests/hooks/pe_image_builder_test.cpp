// The image builder writes what the PE format says: read back by hand here,
// so that tests of the readers do not rest on the builder agreeing with them.
#include <gtest/gtest.h>

#include <string>

#include "winsim/images/pe_image_builder.h"

namespace {

// Parses the builder's output with a few small readers and compares the fields with literal values
// and with the addresses the builder reports. U32 and U16 read little-endian numbers, Offset turns
// an RVA into a file position through the section table, and CString reads a name there; the tests
// chain them from the pointer at 0x3C to the headers, data directories, export tables and
// relocation blocks. The readers do not check bounds, so a test must pass positions inside the
// file. Bytes are made unsigned before shifting, since a negative char would set the higher bits
// too.
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint32_t U16(const std::string& b, size_t at) { return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8; }

// File offset of an RVA through the section table, as the loader's tools map it.
size_t Offset(const std::string& b, uint32_t rva) {
  // From the PE signature, 6 leads to the number of sections and 20 to the optional header's size;
  // the table starts right after that header, whatever its size.
  uint32_t nt = U32(b, 0x3C), count = U16(b, nt + 6), table = nt + 24 + U16(b, nt + 20);
  for (uint32_t k = 0; k < count; ++k) {
    // The size at 16 is that of the data in the file, not the virtual size at 8, so a result
    // always points at bytes the section really stores.
    uint32_t h = table + 40 * k, va = U32(b, h + 12), size = U32(b, h + 16);
    if (rva >= va && rva < va + size) return U32(b, h + 20) + (rva - va);
  }
  // ADD_FAILURE does not stop the test: it is marked as failed and goes on reading at offset 0.
  ADD_FAILURE() << "rva " << std::hex << rva << " in no section";
  return 0;
}

std::string CString(const std::string& b, size_t at) { return std::string(b.c_str() + at); }

TEST(PeImageBuilder, WritesHeadersExportsForwardersAndRelocationsInTheirFormat) {
  winsim::PeImageBuilder builder(0x6EC00000);
  builder.SetDllName("dnsapi.dll").SetTimeDateStamp(0x48025287).SetCheckSum(0x0002C3A1);
  // Added before a_first on purpose for the checks below: the name table must come out sorted,
  // whatever the order of the calls.
  uint32_t b = builder.AddFunction("b_second", "\x8d\x4c\x24\x04\x83");
  uint32_t a = builder.AddFunction("a_first", "\xb8\x80\x00\x00\x00");
  builder.AddForwarder("c_forwarded", "ntdll.RtlThing");
  builder.AddRelocation(a + 1);
  builder.AddRelocation(0x3004);
  const std::string file = builder.Build();

  ASSERT_EQ(file.substr(0, 2), "MZ");
  uint32_t nt = U32(file, 0x3C);
  EXPECT_EQ(U32(file, nt), 0x4550u);
  EXPECT_EQ(U16(file, nt + 4), 0x14Cu);  // i386
  EXPECT_EQ(U16(file, nt + 6), 3u);
  EXPECT_EQ(U32(file, nt + 8), 0x48025287u);  // TimeDateStamp
  EXPECT_EQ(U16(file, nt + 20), 224u);
  uint32_t optional = nt + 24;
  EXPECT_EQ(U16(file, optional), 0x10Bu);
  EXPECT_EQ(U32(file, optional + 28), 0x6EC00000u);
  // SizeOfImage: headers and the three sections, a page each.
  EXPECT_EQ(U32(file, optional + 56), 0x4000u);
  EXPECT_EQ(U32(file, optional + 64), 0x0002C3A1u);  // CheckSum

  EXPECT_EQ(a % 16, 0u);
  // The explicit length keeps the zeros of the expected bytes, which the bare literal would lose
  // after 0x80.
  EXPECT_EQ(file.substr(Offset(file, a), 5), std::string("\xb8\x80\x00\x00\x00", 5));
  EXPECT_EQ(file.substr(Offset(file, b), 5), "\x8d\x4c\x24\x04\x83");

  uint32_t exports = U32(file, optional + 96), exportSize = U32(file, optional + 100);
  EXPECT_EQ(exports, builder.ExportDirectoryRva());
  size_t dir = Offset(file, exports);
  EXPECT_EQ(CString(file, Offset(file, U32(file, dir + 12))), "dnsapi.dll");
  EXPECT_EQ(U32(file, dir + 16), 1u);  // ordinal base
  ASSERT_EQ(U32(file, dir + 20), 3u);
  ASSERT_EQ(U32(file, dir + 24), 3u);
  size_t functions = Offset(file, U32(file, dir + 28)), names = Offset(file, U32(file, dir + 32)),
         ordinals = Offset(file, U32(file, dir + 36));
  const char* sorted[] = {"a_first", "b_second", "c_forwarded"};
  // The names must be in ascending order because the loader finds a name by binary search.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(CString(file, Offset(file, U32(file, names + 4 * k))), sorted[k]);
  // A name's position selects a 2-byte entry in the ordinal table, and that entry indexes the
  // function table. Hence the steps 0, 2 and 4 for the three sorted names, while the functions may
  // stand in another order.
  EXPECT_EQ(U32(file, functions + 4 * U16(file, ordinals + 0)), a);
  EXPECT_EQ(U32(file, functions + 4 * U16(file, ordinals + 2)), b);
  uint32_t forwarder = U32(file, functions + 4 * U16(file, ordinals + 4));
  // The loader takes a function RVA inside the export directory's range for a forwarder string and
  // any other for code, so the string has to lie within that range.
  EXPECT_GE(forwarder, exports);
  EXPECT_LT(forwarder, exports + exportSize);
  EXPECT_EQ(CString(file, Offset(file, forwarder)), "ntdll.RtlThing");

  // The relocation directory is entry 5, and 5 * 8 = 40 bytes past the export entry.
  uint32_t relocations = U32(file, optional + 96 + 40), relocationSize = U32(file, optional + 100 + 40);
  EXPECT_EQ(relocations, builder.RelocationDirectoryRva());
  size_t block = Offset(file, relocations);
  // One block per page, entries of type 3 (HIGHLOW), blocks 4-aligned.
  EXPECT_EQ(U32(file, block), 0x1000u);
  EXPECT_EQ(U32(file, block + 4), 12u);
  // An entry holds its type in the top 4 bits and the offset within the page in the low 12. One
  // entry makes 8 + 2 = 10 bytes, so a zero entry pads the block to 12.
  EXPECT_EQ(U16(file, block + 8), 0x3000u | ((a + 1) & 0xFFF));
  EXPECT_EQ(U16(file, block + 10), 0u);
  EXPECT_EQ(U32(file, block + 12), 0x3000u);
  EXPECT_EQ(U32(file, block + 16), 12u);
  EXPECT_EQ(U16(file, block + 20), 0x3004u);
  EXPECT_EQ(relocationSize, 24u);
}

TEST(PeImageBuilder, WritesAPe32PlusImageWithItsWideImageBaseItsDirectoriesAt112AndDir64Relocations) {
  winsim::PeImageBuilder builder(0x7FF86EC00000ull);
  builder.SetPe32Plus().SetTimeDateStamp(0x63F14E2B);
  uint32_t sendto = builder.AddFunction("sendto", "\x48\xb8\x00\x10\xc0\x6e\xf8\x7f\x00\x00");
  builder.AddDir64Relocation(sendto + 2);
  builder.AddRelocation(sendto + 0x20);
  const std::string file = builder.Build();

  uint32_t nt = U32(file, 0x3C);
  EXPECT_EQ(U16(file, nt + 4), 0x8664u);  // x64
  EXPECT_EQ(U16(file, nt + 20), 240u);
  uint32_t optional = nt + 24;
  EXPECT_EQ(U16(file, optional), 0x20Bu);
  // The low half comes first: 0x7FF8 and 0x6EC00000 together are 0x7FF86EC00000.
  EXPECT_EQ(U32(file, optional + 24), 0x6EC00000u);  // ImageBase, 8 bytes
  EXPECT_EQ(U32(file, optional + 28), 0x7FF8u);
  EXPECT_EQ(U32(file, optional + 108), 16u);  // NumberOfRvaAndSizes
  EXPECT_EQ(U32(file, optional + 112), builder.ExportDirectoryRva());
  size_t dir = Offset(file, U32(file, optional + 112));
  EXPECT_EQ(CString(file, Offset(file, U32(file, Offset(file, U32(file, dir + 32))))), "sendto");

  ASSERT_EQ(U32(file, optional + 112 + 40), builder.RelocationDirectoryRva());
  EXPECT_EQ(U32(file, optional + 116 + 40), 12u);
  size_t block = Offset(file, builder.RelocationDirectoryRva());
  // Type 10 (DIR64) and type 3 (HIGHLOW) in one page's block, in order of their entries.
  EXPECT_EQ(U32(file, block), 0x1000u);
  EXPECT_EQ(U32(file, block + 4), 12u);
  // The HIGHLOW entry was added second and has the higher address, yet comes first: the 16-bit
  // entries are sorted by value, and type 3 in the top bits is below type 10. Two entries fill 8 +
  // 4 = 12 bytes without padding.
  EXPECT_EQ(U16(file, block + 8), 0x3000u | ((sendto + 0x20) & 0xFFF));
  EXPECT_EQ(U16(file, block + 10), 0xA000u | ((sendto + 2) & 0xFFF));
}

TEST(PeImageBuilder, PlacesTestSectionsWhereTheTestSays) {
  winsim::PeImageBuilder builder;
  // These setters override what the builder would work out. The headers end at 0x1100 + 24 + 240 +
  // 40 = 0x1230, so the section data at 0x1800 does not overlap them.
  builder.SetPe32Plus().SetNtHeaderOffset(0x1100).SetSizeOfImage(0xF0402000);
  builder.AddSection(".low", 0x2000, 0x10, 0x1800, "wine");
  const std::string file = builder.Build();
  uint32_t nt = U32(file, 0x3C);
  EXPECT_EQ(nt, 0x1100u);
  EXPECT_EQ(U32(file, nt + 24 + 56), 0xF0402000u);  // as the test said, not as the sections need
  EXPECT_EQ(U16(file, nt + 4), 0x8664u);
  EXPECT_EQ(U16(file, nt + 20), 240u);
  EXPECT_EQ(U16(file, nt + 24), 0x20Bu);
  uint32_t header = nt + 24 + 240;
  EXPECT_EQ(file.substr(header, 4), ".low");
  EXPECT_EQ(U32(file, header + 12), 0x2000u);
  EXPECT_EQ(U32(file, header + 20), 0x1800u);
  EXPECT_EQ(file.substr(0x1800, 4), "wine");
}

}  // namespace
