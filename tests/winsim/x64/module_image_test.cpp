// A PE32+ file mapped as a module of a native 64-bit process: headers and
// sections at their RVAs, DIR64 relocations applied for a base above 4 GB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/processes/module_image.h"
#include "winsim/win32.h"

namespace {

const uint64_t kImageBase = 0x180000000;
const uint64_t kBase = 0x7FEF5000000;
const uint32_t kPointerRva = 0x1010;

template <class T>
void Put(std::string& file, size_t at, T value) {
  std::memcpy(&file[at], &value, sizeof value);
}

// Headers, .text at RVA 0x1000 with one absolute pointer, .reloc at 0x2000
// naming it as DIR64.
std::string Pe32PlusFile() {
  std::string file(0x600, '\0');
  Put<uint16_t>(file, 0, 0x5A4D);
  Put<uint32_t>(file, 0x3C, 0x40);
  Put<uint32_t>(file, 0x40, 0x4550);
  const size_t header = 0x44, optional = header + 20, sections = optional + 0xF0;
  Put<uint16_t>(file, header + 0, 0x8664);
  Put<uint16_t>(file, header + 2, 2);
  Put<uint16_t>(file, header + 16, 0xF0);
  Put<uint16_t>(file, optional + 0, 0x20B);
  Put<uint64_t>(file, optional + 24, kImageBase);
  Put<uint32_t>(file, optional + 32, 0x1000);
  Put<uint32_t>(file, optional + 36, 0x200);
  Put<uint32_t>(file, optional + 56, 0x3000);
  Put<uint32_t>(file, optional + 60, 0x200);
  Put<uint32_t>(file, optional + 108, 16);
  Put<uint32_t>(file, optional + 112 + 5 * 8, 0x2000);  // the relocation directory
  Put<uint32_t>(file, optional + 112 + 5 * 8 + 4, 12);
  const char* names[] = {".text", ".reloc"};
  for (uint32_t k = 0; k < 2; ++k) {
    const size_t at = sections + 40 * k;
    std::memcpy(&file[at], names[k], std::strlen(names[k]));
    Put<uint32_t>(file, at + 8, 0x200);                // VirtualSize
    Put<uint32_t>(file, at + 12, 0x1000 * (k + 1));  // VirtualAddress
    Put<uint32_t>(file, at + 16, 0x200);               // SizeOfRawData
    Put<uint32_t>(file, at + 20, 0x200 * (k + 1));   // PointerToRawData
  }
  Put<uint64_t>(file, 0x200 + (kPointerRva - 0x1000), kImageBase + 0x1020);
  Put<uint32_t>(file, 0x400, 0x1000);  // the block's page
  Put<uint32_t>(file, 0x404, 12);
  Put<uint16_t>(file, 0x408, static_cast<uint16_t>(10 << 12 | (kPointerRva & 0xFFF)));
  return file;
}

TEST(ModuleImage64, APe32PlusFileIsMappedAndItsQuadsRelocatedAbove4GB) {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  machine.files.PutFile(L"C:\\test\\sixty.dll", Pe32PlusFile());
  winsim::Module& module = winsim::MapModuleImage(target, L"C:\\test\\sixty.dll", kBase);
  EXPECT_EQ(module.base, kBase);
  EXPECT_EQ(module.size, 0x3000u);
  EXPECT_EQ(target.memory.ReadWord(kBase), 0x5A4Du);  // "MZ": the headers
  EXPECT_EQ(target.memory.ReadQuad(kBase + kPointerRva), kBase + 0x1020);
  // At its own ImageBase nothing moves.
  winsim::Module& again = winsim::MapModuleImage(target, L"C:\\test\\sixty.dll", kImageBase, L"C:\\test\\again.dll");
  EXPECT_EQ(target.memory.ReadQuad(again.base + kPointerRva), kImageBase + 0x1020);
  EXPECT_EQ(target.ModuleAt(kImageBase + 0x1000)->path, L"C:\\test\\again.dll");
}

}  // namespace
