#include "winsim/processes/module_image.h"

#include <algorithm>

#include "winsim/machine/machine.h"
#include "winsim/core/unmodeled.h"

namespace winsim {
namespace {

uint32_t Read32(const std::string& bytes, size_t at) {
  if (at + 4 > bytes.size()) Unmodeled("a module image from a file that ends inside its headers");
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}
uint32_t Read16(const std::string& bytes, size_t at) { return Read32(bytes, at) & 0xFFFF; }

uint64_t Read64(const std::string& bytes, size_t at) { return Read32(bytes, at) | uint64_t(Read32(bytes, at + 4)) << 32; }

// Adds `delta` to every word the relocation table names, as the loader
// does: HIGHLOW words, DIR64 quads, the 16-bit halves of HIGH and LOW, and
// HIGHADJ's high half, whose next entry holds the low half.
void Relocate(std::vector<uint8_t>& image, uint32_t table, uint32_t size, uint64_t delta) {
  if (static_cast<uint64_t>(table) + size > image.size()) Unmodeled("a relocation table outside the image");
  for (uint32_t block = table; block + 8 <= table + size;) {
    uint32_t page = image[block] | image[block + 1] << 8 | image[block + 2] << 16 | uint32_t(image[block + 3]) << 24;
    uint32_t blockSize = image[block + 4] | image[block + 5] << 8 | image[block + 6] << 16 | uint32_t(image[block + 7]) << 24;
    if (blockSize < 8) break;
    for (uint32_t entry = block + 8; entry + 2 <= block + blockSize && entry + 2 <= table + size; entry += 2) {
      uint16_t value = static_cast<uint16_t>(image[entry] | image[entry + 1] << 8);
      const int type = value >> 12;
      if (type == 0) continue;
      int16_t low = 0;
      if (type == 4) {
        if (entry + 4 > block + blockSize || entry + 4 > table + size)
          Unmodeled("a HIGHADJ entry without its low half");
        entry += 2;
        low = static_cast<int16_t>(image[entry] | image[entry + 1] << 8);
      }
      const int width = type == 3 ? 4 : type == 10 ? 8 : type == 1 || type == 2 || type == 4 ? 2 : 0;
      if (!width) Unmodeled("a relocation type the loader model does not apply");
      uint32_t at = page + (value & 0xFFF);
      if (static_cast<uint64_t>(at) + width > image.size()) Unmodeled("a relocation outside the image");
      uint64_t word = 0;
      for (int k = 0; k < width; ++k) word |= uint64_t(image[at + k]) << (8 * k);
      if (type == 1)
        word += delta >> 16;
      else if (type == 4)
        word = ((static_cast<uint32_t>(word) << 16) + static_cast<uint32_t>(int32_t(low)) +
                static_cast<uint32_t>(delta) + 0x8000u) >> 16;
      else
        word += delta;
      for (int k = 0; k < width; ++k) image[at + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    block += blockSize;
  }
}

}  // namespace

Module& MapModuleImage(Process& process, const std::wstring& filePath, uint64_t base, const std::wstring& modulePath) {
  std::string file;
  if (!Machine::Current().files.ReadBytes(filePath, file)) Unmodeled("a module image from a file that does not exist");
  if (Read16(file, 0) != 0x5A4D) Unmodeled("a module image from a file without MZ");
  const uint32_t nt = Read32(file, 0x3C);
  const uint32_t magic = Read16(file, nt + 24);
  if (Read32(file, nt) != 0x4550 || (magic != 0x10B && magic != 0x20B))
    Unmodeled("a module image from a file that is neither PE32 nor PE32+");
  const bool plus = magic == 0x20B;
  const uint32_t sections = Read16(file, nt + 6);
  const uint32_t optional = nt + 24;
  const uint32_t table = optional + Read16(file, nt + 20);
  const uint64_t imageBase = plus ? Read64(file, optional + 24) : Read32(file, optional + 28);
  const uint32_t relocations = optional + (plus ? 112 : 96) + 5 * 8;
  const uint32_t sizeOfImage = Read32(file, optional + 56);
  const uint32_t sizeOfHeaders = Read32(file, optional + 60);
  if (!sizeOfImage) Unmodeled("a module image of no size");

  std::vector<uint8_t> image(sizeOfImage, 0);
  std::copy_n(file.begin(), std::min<size_t>({sizeOfHeaders, file.size(), image.size()}), image.begin());
  for (uint32_t k = 0; k < sections; ++k) {
    const uint32_t header = table + 40 * k;
    const uint32_t virtualSize = Read32(file, header + 8), virtualAddress = Read32(file, header + 12);
    const uint32_t rawSize = Read32(file, header + 16), rawOffset = Read32(file, header + 20);
    uint64_t count = virtualSize ? std::min(virtualSize, rawSize) : rawSize;
    if (rawOffset >= file.size()) count = 0;
    count = std::min<uint64_t>(count, file.size() - std::min<size_t>(rawOffset, file.size()));
    if (virtualAddress >= image.size()) continue;
    count = std::min<uint64_t>(count, image.size() - virtualAddress);
    std::copy_n(file.begin() + rawOffset, count, image.begin() + virtualAddress);
  }
  if (base != imageBase) Relocate(image, Read32(file, relocations), Read32(file, relocations + 4), base - imageBase);

  std::lock_guard<std::recursive_mutex> lock(process.listMutex);
  size_t place = process.modules.size();
  for (size_t k = 0; k < process.modules.size(); ++k)
    if (process.modules[k].base == base) place = k;
  if (place < process.modules.size()) process.RemoveModule(base);
  process.AddModule(modulePath.empty() ? filePath : modulePath, base, sizeOfImage, image);
  // Back to the place the module it replaces had in the load order.
  std::rotate(process.modules.begin() + std::min(place, process.modules.size() - 1), process.modules.end() - 1,
              process.modules.end());
  return process.modules[std::min(place, process.modules.size() - 1)];
}

}  // namespace winsim
