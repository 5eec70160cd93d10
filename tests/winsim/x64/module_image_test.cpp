// A PE32+ file mapped as a module of a native 64-bit process: headers and
// sections at their RVAs, DIR64 relocations applied for a base above 4 GB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "winsim/images/pe_image_builder.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/module_image.h"
#include "winsim/win32.h"

namespace {

const uint64_t kImageBase = 0x180000000;
const uint64_t kBase = 0x7FEF5000000;

TEST(ModuleImage64, APe32PlusFileIsMappedAndItsQuadsRelocatedAbove4GB) {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\Windows\\system32\\svchost.exe", L"svchost.exe -k netsvcs");
  winsim::PeImageBuilder builder(kImageBase);
  builder.SetPe32Plus();
  const uint32_t code = builder.AddFunction("sendto", "\x48\x8b\xc4\xc3");
  std::string pointer(8, '\0');
  const uint64_t target64 = kImageBase + code;
  std::memcpy(&pointer[0], &target64, 8);
  const uint32_t slot = builder.AddCode(pointer);
  builder.AddDir64Relocation(slot);
  machine.files.PutFile(L"C:\\test\\sixty.dll", builder.Build());

  winsim::Module& module = winsim::MapModuleImage(target, L"C:\\test\\sixty.dll", kBase);
  EXPECT_EQ(module.base, kBase);
  EXPECT_EQ(target.memory.ReadWord(kBase) & 0xFFFF, 0x5A4Du);  // "MZ": the headers
  EXPECT_EQ(target.memory.ReadWord(kBase + code), 0xC3C48B48u);
  EXPECT_EQ(target.memory.ReadQuad(kBase + slot), kBase + code);
  // At its own ImageBase nothing moves.
  winsim::Module& again = winsim::MapModuleImage(target, L"C:\\test\\sixty.dll", kImageBase, L"C:\\test\\again.dll");
  EXPECT_EQ(target.memory.ReadQuad(again.base + slot), kImageBase + code);
  EXPECT_EQ(target.ModuleAt(kImageBase + code)->path, L"C:\\test\\again.dll");
}

}  // namespace
