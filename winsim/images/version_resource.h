// The resource section of a program that carries a version resource, laid
// out as the resource compiler and the linker lay it out: the three-level
// resource tree (type 16, name 1, language 0x409) and the VS_VERSIONINFO
// block with its fixed part and one string table.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace winsim {

// Name and value of each string, in order ("FileVersion", "1.1.0").
using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// The section's bytes when it is mapped at `sectionRva`.
std::string VersionResourceSection(uint32_t sectionRva, const VersionStrings& strings);

}  // namespace winsim
