#include "winsim/images/version_resource.h"

namespace winsim {
namespace {

void Put(std::string& bytes, size_t offset, uint32_t value, int width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width, '\0');
  for (int k = 0; k < width; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
}

void PadTo4(std::string& bytes) { bytes.resize((bytes.size() + 3) / 4 * 4, '\0'); }

std::string Utf16z(const std::string& text) {
  std::string bytes;
  for (unsigned char c : text) {
    bytes.push_back(static_cast<char>(c));
    bytes.push_back('\0');
  }
  bytes.append(2, '\0');
  return bytes;
}

// One block: wLength, wValueLength, wType, its key, its value and its
// children, each part starting on a 32-bit boundary.
std::string Block(const std::string& key, const std::string& value, uint16_t valueLength, uint16_t type,
                  const std::vector<std::string>& children) {
  std::string block(6, '\0');
  block += Utf16z(key);
  PadTo4(block);
  block += value;
  for (const std::string& child : children) {
    PadTo4(block);
    block += child;
  }
  Put(block, 0, static_cast<uint32_t>(block.size()), 2);
  Put(block, 2, valueLength, 2);
  Put(block, 4, type, 2);
  return block;
}

std::string VersionInfo(const VersionStrings& strings) {
  std::vector<std::string> entries;
  for (const auto& entry : strings) {
    std::string value = Utf16z(entry.second);
    entries.push_back(Block(entry.first, value, static_cast<uint16_t>(value.size() / 2), 1, {}));
  }
  std::string table = Block("040904b0", "", 0, 1, entries);
  std::string stringFileInfo = Block("StringFileInfo", "", 0, 1, {table});
  std::string translation;
  Put(translation, 0, 0x04B00409, 4);
  std::string var = Block("Translation", translation, 4, 0, {});
  std::string varFileInfo = Block("VarFileInfo", "", 0, 1, {var});
  std::string fixed;
  Put(fixed, 0, 0xFEEF04BD, 4);  // signature
  Put(fixed, 4, 0x00010000, 4);  // structure version
  Put(fixed, 48, 0, 4);          // last field: file date (low)
  return Block("VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0, {stringFileInfo, varFileInfo});
}

}  // namespace

std::string VersionResourceSection(uint32_t sectionRva, const VersionStrings& strings) {
  const uint32_t kSubdirectory = 0x80000000u;
  std::string section;
  // Each level: a directory of one id entry (16 bytes, then 8).
  Put(section, 14, 1, 2);
  Put(section, 16, 16, 4);  // RT_VERSION
  Put(section, 20, kSubdirectory | 24, 4);
  Put(section, 24 + 14, 1, 2);
  Put(section, 40, 1, 4);  // VS_VERSION_INFO
  Put(section, 44, kSubdirectory | 48, 4);
  Put(section, 48 + 14, 1, 2);
  Put(section, 64, 0x409, 4);
  Put(section, 68, 72, 4);  // the data entry
  std::string data = VersionInfo(strings);
  Put(section, 72, sectionRva + 88, 4);
  Put(section, 76, static_cast<uint32_t>(data.size()), 4);
  Put(section, 80, 0, 4);
  Put(section, 84, 0, 4);
  section += data;
  return section;
}

}  // namespace winsim
