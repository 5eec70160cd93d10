// Bytes of a library file as the loader maps them: headers, raw data, the
// zeros past raw data, and the layouts loaders may map differently.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/machine/machine.h"

namespace {

using testing::IsEmpty;

const wchar_t kPath[] = L"C:\\Windows\\System32\\msvcp.dll";
const char kPathA[] = "C:\\Windows\\System32\\msvcp.dll";

// Sections as a linker lays them out, and a few it would not write. The
// file is cut inside the raw data of the last one.
std::string Image() {
  winsim::PeImageBuilder builder;
  // 0x1000 bytes of raw data in a VirtualSize of 0x1800; the next bytes of
  // the file are another section's, which begins with "MZ".
  builder.AddSection(".text", 0x1000, 0x1800, 0x400, std::string(0x1000, 't'));
  builder.AddSection(".data", 0x3000, 0x1000, 0x1400, "MZ" + std::string(0x1FE, 'd'));
  builder.AddSection(".bss", 0x4000, 0x1000, 0, "");  // no raw data: all zeros
  // Raw data whose size FileAlignment (0x200) does not divide.
  builder.AddSection(".odd", 0x5000, 0x1000, 0x1600, std::string(0x100, 'o'));
  // Raw data whose pointer 512 does not divide.
  builder.AddSection(".mis", 0x6000, 0x200, 0x1810, std::string(0x200, 'm'));
  // A section earlier in the table beginning inside a later one.
  builder.AddSection(".inner", 0x9100, 0x100, 0x1A00, std::string(0x200, 'i'));
  builder.AddSection(".outer", 0x9000, 0x3000, 0, "");
  builder.AddSection(".cut", 0x7000, 0x1000, 0x1C00, std::string(0x400, 'c'));
  std::string bytes = builder.Build();
  bytes.resize(0x1E00);
  return bytes;
}

TEST(ReadMappedBytes, GivesRawDataAndZerosPastItAndNothingTheLoaderDoesNotMapAlike) {
  winsim::Machine machine;
  machine.files.PutFile(kPath, Image());
  CPEFile file(kPathA);
  ASSERT_EQ(file.Open(), 1);
  const std::string zeros(8, '\0');

  struct {
    const char* what;
    DWORD rva, count;
    bool read;
    std::string bytes;
  } cases[] = {
      {"the headers", 0, 2, true, "MZ"},
      {"raw data", 0x1000, 4, true, "tttt"},
      {"the last raw bytes, then zeros, not the MZ the file holds next", 0x1FFE, 5, true, "tt" + zeros.substr(0, 3)},
      {"zeros only", 0x2000, 5, true, zeros.substr(0, 5)},
      {"up to the end of the VirtualSize", 0x27FB, 5, true, zeros.substr(0, 5)},
      {"one byte past the VirtualSize", 0x27FC, 5, false, ""},
      {"between sections", 0x2900, 1, false, ""},
      {"the next section's first bytes", 0x3000, 3, true, "MZd"},
      {"a section without raw data, then the next one", 0x4FFE, 4, true, zeros.substr(0, 2) + "oo"},
      {"raw data of a size FileAlignment does not divide", 0x50FE, 2, true, "oo"},
      {"past it, where loaders may map the file's next bytes", 0x50FF, 2, false, ""},
      {"past its size rounded up to FileAlignment", 0x5200, 3, true, zeros.substr(0, 3)},
      {"raw data whose pointer 512 does not divide", 0x6000, 1, false, ""},
      {"an earlier section where it begins inside a later one", 0x90FE, 4, true, zeros.substr(0, 2) + "ii"},
      {"raw data before the end of the file", 0x71FE, 2, true, "cc"},
      {"raw data cut by the end of the file", 0x71FF, 2, false, ""},
      {"zeros past raw data that the file cuts", 0x7400, 2, true, zeros.substr(0, 2)},
      {"a span that wraps around", 0xFFFFFFFE, 4, false, ""},
  };
  for (const auto& c : cases) {
    BYTE bytes[8] = {};
    EXPECT_EQ(ReadMappedBytes(file, c.rva, c.count, bytes), c.read) << c.what;
    if (c.read) EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), c.count), c.bytes) << c.what;
  }
  EXPECT_THAT(machine.OpenResources(), testing::SizeIs(1));  // the file itself, until `file` closes it
}

TEST(ReadMappedBytes, ReadsNothingOfAFileThatIsNotOpen) {
  winsim::Machine machine;
  machine.files.PutFile(kPath, Image());
  CPEFile file(kPathA);
  BYTE bytes[2] = {7, 7};
  EXPECT_FALSE(ReadMappedBytes(file, 0, 2, bytes));
  EXPECT_EQ(ReadMappedBlock(file, 0, 2), nullptr);
  EXPECT_THAT(machine.OpenResources(), IsEmpty());
}

TEST(ReadMappedBlock, GivesTheSameBytesInTheReadBufferAndNoBlockLargerThanTheFile) {
  winsim::Machine machine;
  machine.files.PutFile(kPath, Image());
  CPEFile file(kPathA);
  ASSERT_EQ(file.Open(), 1);
  const BYTE* block = ReadMappedBlock(file, 0x1FFE, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 4), std::string("tt\0\0", 4));
  EXPECT_EQ(block, file.m_pReadBuffer.Get());
  // The zeros of .outer are mapped, but a table larger than the file is not the file's.
  EXPECT_EQ(ReadMappedBlock(file, 0x9200, 0x1E01), nullptr);
  EXPECT_EQ(file.m_pReadBuffer.Get(), block) << "a failed read replaced the block";
  EXPECT_NE(ReadMappedBlock(file, 0x9200, 0x1E00), nullptr);
  EXPECT_EQ(ReadMappedBlock(file, 0x27FC, 5), nullptr);
}

}  // namespace
