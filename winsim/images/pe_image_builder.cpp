/*
 * Assembles the bytes of a small PE file, PE32 or PE32+, from pieces gathered by chained setters
 * and Add calls. Code, exports, relocations and version strings become default sections laid out
 * one after another in memory, while sections the caller adds keep the addresses and file offsets
 * they came with. Build collects the sections, gives the default ones file positions, fills in the
 * headers and copies the raw data. Section addresses are worked out afresh from the current
 * contents at each use, so one read early can go stale when more is added.
 */
#include "winsim/images/pe_image_builder.h"

#include <algorithm>
#include <map>

namespace winsim {
namespace {

const uint32_t kSectionAlignment = 0x1000;
const uint32_t kFileAlignment = 0x200;
const uint32_t kCodeCharacteristics = 0x60000020;   // code, execute, read
const uint32_t kDataCharacteristics = 0x40000040;   // initialised data, read
const uint32_t kRelocCharacteristics = 0x42000040;  // initialised data, discardable, read
const uint16_t kHighLow = 3;
const uint16_t kDir64 = 10;

// Rounds up to a multiple: 0x201 at 0x200 gives 0x400, while 0 and exact multiples stay as they
// are.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Writes the low `width` bytes of `value`, lowest first: 0x4550 at width 4 lands as 50 45 00 00.
// The string grows with zeros when the field ends past it, and RelocationData relies on this to
// append.
void Put(std::string& bytes, size_t offset, uint64_t value, int width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width, '\0');
  for (int k = 0; k < width; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
}
void Put16(std::string& bytes, size_t offset, uint32_t value) { Put(bytes, offset, value, 2); }
void Put32(std::string& bytes, size_t offset, uint32_t value) { Put(bytes, offset, value, 4); }

void PadTo4(std::string& bytes) { bytes.resize(AlignUp(static_cast<uint32_t>(bytes.size()), 4), '\0'); }

}  // namespace

PeImageBuilder::PeImageBuilder(uint64_t imageBase) : imageBase_(imageBase) {}

PeImageBuilder& PeImageBuilder::SetPe32Plus(bool on) {
  pe32Plus_ = on;
  return *this;
}

// Moves the section table too, so it can enlarge the headers and shift the default sections in the
// file; their RVAs do not change.
PeImageBuilder& PeImageBuilder::SetNtHeaderOffset(uint32_t offset) {
  ntHeaderOffset_ = offset;
  return *this;
}

PeImageBuilder& PeImageBuilder::SetDllName(const std::string& name) {
  dllName_ = name;
  return *this;
}

PeImageBuilder& PeImageBuilder::SetTimeDateStamp(uint32_t stamp) {
  timeDateStamp_ = stamp;
  return *this;
}

// Stored as given; Build does not compute a checksum from the finished bytes.
PeImageBuilder& PeImageBuilder::SetCheckSum(uint32_t checkSum) {
  checkSum_ = checkSum;
  return *this;
}

PeImageBuilder& PeImageBuilder::SetSizeOfImage(uint32_t size) {
  sizeOfImage_ = size;
  return *this;
}

PeImageBuilder& PeImageBuilder::SetProgram(bool on) {
  program_ = on;
  return *this;
}

PeImageBuilder& PeImageBuilder::SetVersionStrings(const VersionStrings& strings) {
  hasVersion_ = true;
  versionStrings_ = strings;
  return *this;
}

// The returned RVA stays valid because .text comes first and only grows at its end. After a first
// function of 5 bytes at kTextRva, the next starts at kTextRva + 16.
uint32_t PeImageBuilder::AddCode(const std::string& code) {
  // Functions start on 16-byte boundaries, padded with int3 as compilers do.
  text_.resize(AlignUp(static_cast<uint32_t>(text_.size()), 16), '\xCC');
  uint32_t rva = kTextRva + static_cast<uint32_t>(text_.size());
  text_ += code;
  return rva;
}

uint32_t PeImageBuilder::AddFunction(const std::string& name, const std::string& code) {
  uint32_t rva = AddCode(code);
  AddExport(name, rva);
  return rva;
}

void PeImageBuilder::AddExport(const std::string& name, uint32_t rva) { exports_.push_back({name, rva, ""}); }

// The non-empty `target` is what marks the entry as a forwarder in ExportData; its RVA of 0 is
// then not used.
void PeImageBuilder::AddForwarder(const std::string& name, const std::string& target) {
  exports_.push_back({name, 0, target});
}

// `rva` is the address of the 32-bit field to patch, not of its target. The kind is not tied to
// SetPe32Plus, so the caller picks the call that fits the field's width.
void PeImageBuilder::AddRelocation(uint32_t rva) { relocations_.push_back({kHighLow, rva}); }

void PeImageBuilder::AddDir64Relocation(uint32_t rva) { relocations_.push_back({kDir64, rva}); }

void PeImageBuilder::AddSection(const std::string& name, uint32_t virtualAddress, uint32_t virtualSize,
                                uint32_t pointerToRawData, const std::string& rawData, uint32_t characteristics) {
  extra_.push_back({name, virtualAddress, virtualSize, pointerToRawData, rawData, characteristics});
}

// The RVA functions form a chain: each starts where the previous section ends, rounded up to a
// page, and an absent section takes no room. Their order must match the order in Sections.
uint32_t PeImageBuilder::ExportDirectoryRva() const {
  uint32_t rva = kTextRva;
  if (!text_.empty()) rva += AlignUp(static_cast<uint32_t>(text_.size()), kSectionAlignment);
  return rva;
}

uint32_t PeImageBuilder::RelocationDirectoryRva() const {
  uint32_t rva = ExportDirectoryRva();
  if (!exports_.empty()) {
    uint32_t size = 0;
    // Built only to measure it. The length does not depend on the RVA passed in, but it does on
    // the names, the forwarders and the DLL name.
    rva += AlignUp(static_cast<uint32_t>(ExportData(rva, &size).size()), kSectionAlignment);
  }
  return rva;
}

uint32_t PeImageBuilder::ResourceDirectoryRva() const {
  uint32_t rva = RelocationDirectoryRva();
  if (!relocations_.empty()) rva += AlignUp(static_cast<uint32_t>(RelocationData().size()), kSectionAlignment);
  return rva;
}

std::string PeImageBuilder::ExportData(uint32_t directoryRva, uint32_t* directorySize) const {
  const uint32_t count = static_cast<uint32_t>(exports_.size());
  // Name pointers are sorted by name, as the loader's binary search expects.
  std::vector<uint32_t> byName(count);
  for (uint32_t k = 0; k < count; ++k) byName[k] = k;
  // Sorts indices rather than the exports, so function entries keep the order of addition; equal
  // names keep that order too.
  std::stable_sort(byName.begin(), byName.end(),
                   [this](uint32_t a, uint32_t b) { return exports_[a].name < exports_[b].name; });

  // The three tables follow the 40-byte directory, then come the strings. With two exports,
  // functions are at 40, names at 48, ordinals at 56 and strings from 60.
  const uint32_t functions = 40;
  const uint32_t names = functions + 4 * count;
  const uint32_t ordinals = names + 4 * count;
  std::string data(ordinals + 2 * count, '\0');
  auto addString = [&data](const std::string& text) {
    uint32_t at = static_cast<uint32_t>(data.size());
    data += text;
    data += '\0';
    return at;
  };
  uint32_t dllName = addString(dllName_);
  for (uint32_t k = 0; k < count; ++k) {
    const Export& entry = exports_[byName[k]];
    Put32(data, names + 4 * k, directoryRva + addString(entry.name));
    // The stored ordinal is the index into the function table, without the base of 1. Adding "b"
    // and then "a" gives the first name, "a", the value 1.
    Put16(data, ordinals + 2 * k, byName[k]);
  }
  for (uint32_t k = 0; k < count; ++k) {
    const Export& entry = exports_[k];
    // A forwarder's function entry points at its "library.function" text
    // inside the export directory.
    uint32_t rva = entry.forwarder.empty() ? entry.rva : directoryRva + addString(entry.forwarder);
    Put32(data, functions + 4 * k, rva);
  }
  // The padding and strings count in the directory size. Forwarder texts must lie within it, since
  // the loader knows a forwarder by an RVA inside the export directory.
  PadTo4(data);

  Put32(data, 12, directoryRva + dllName);  // Name
  Put32(data, 16, 1);                       // Base (first ordinal)
  Put32(data, 20, count);                   // NumberOfFunctions
  Put32(data, 24, count);                   // NumberOfNames
  Put32(data, 28, directoryRva + functions);
  Put32(data, 32, directoryRva + names);
  Put32(data, 36, directoryRva + ordinals);
  *directorySize = static_cast<uint32_t>(data.size());
  return data;
}

std::string PeImageBuilder::RelocationData() const {
  // One block per 4 KB page, in ascending order through the map. An entry holds the type in its
  // top four bits and the page offset below: a kHighLow at 0x1234 becomes 0x3234 in page 0x1000.
  std::map<uint32_t, std::vector<uint16_t>> pages;
  for (const Relocation& relocation : relocations_)
    pages[relocation.rva & ~0xFFFu].push_back(static_cast<uint16_t>(relocation.type << 12 | (relocation.rva & 0xFFF)));
  std::string data;
  for (auto& page : pages) {
    std::vector<uint16_t>& entries = page.second;
    std::sort(entries.begin(), entries.end());
    // Added after the sort so that it stays last. Three entries become four, and the block size is
    // 8 + 2 * 4 = 16.
    if (entries.size() % 2) entries.push_back(0);  // an ABSOLUTE entry keeps blocks 4-aligned
    size_t at = data.size();
    Put32(data, at, page.first);
    Put32(data, at + 4, static_cast<uint32_t>(8 + 2 * entries.size()));
    for (size_t k = 0; k < entries.size(); ++k) Put16(data, at + 8 + 2 * k, entries[k]);
  }
  return data;
}

// Virtual sizes are the unpadded lengths, and the file pointers of 0 are placeholders that Build
// replaces.
std::vector<PeImageBuilder::Section> PeImageBuilder::Sections() const {
  std::vector<Section> sections;
  if (!text_.empty())
    sections.push_back({".text", kTextRva, static_cast<uint32_t>(text_.size()), 0, text_, kCodeCharacteristics});
  if (!exports_.empty()) {
    uint32_t size = 0;
    std::string data = ExportData(ExportDirectoryRva(), &size);
    sections.push_back({".edata", ExportDirectoryRva(), size, 0, data, kDataCharacteristics});
  }
  if (!relocations_.empty()) {
    std::string data = RelocationData();
    sections.push_back({".reloc", RelocationDirectoryRva(), static_cast<uint32_t>(data.size()), 0, data,
                        kRelocCharacteristics});
  }
  if (hasVersion_) {
    std::string data = VersionResourceSection(ResourceDirectoryRva(), versionStrings_);
    sections.push_back({".rsrc", ResourceDirectoryRva(), static_cast<uint32_t>(data.size()), 0, data,
                        kDataCharacteristics});
  }
  return sections;
}

std::string PeImageBuilder::Build() const {
  std::vector<Section> sections = Sections();
  // Marks where the default sections end; those from `extra_` behind it must not have their file
  // offsets or raw sizes changed.
  const size_t defaults = sections.size();
  sections.insert(sections.end(), extra_.begin(), extra_.end());

  const uint32_t optionalSize = pe32Plus_ ? 240 : 224;
  const uint32_t sectionTable = ntHeaderOffset_ + 24 + optionalSize;
  // The 24 bytes are the signature and file header. With the NT headers at 0x80, PE32 and three
  // sections end at 0x1F0 and fit in 0x200; a fourth ends at 0x218 and takes 0x400.
  const uint32_t headersSize = AlignUp(sectionTable + 40 * static_cast<uint32_t>(sections.size()), kFileAlignment);

  // Default sections follow the headers in the file, each file-aligned.
  uint32_t fileEnd = headersSize;
  for (size_t k = 0; k < defaults; ++k) {
    sections[k].rawData.resize(AlignUp(static_cast<uint32_t>(sections[k].rawData.size()), kFileAlignment), '\0');
    sections[k].pointerToRawData = fileEnd;
    fileEnd += static_cast<uint32_t>(sections[k].rawData.size());
  }

  std::string file(headersSize, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  Put32(file, 0x3C, ntHeaderOffset_);
  Put32(file, ntHeaderOffset_, 0x4550);
  const uint32_t fileHeader = ntHeaderOffset_ + 4;
  Put16(file, fileHeader + 0, pe32Plus_ ? 0x8664 : 0x014C);
  Put16(file, fileHeader + 2, static_cast<uint32_t>(sections.size()));
  Put32(file, fileHeader + 4, timeDateStamp_);
  Put16(file, fileHeader + 16, optionalSize);
  // DLL (unless a program), executable, 32-bit machine or large addresses.
  uint32_t characteristics = pe32Plus_ ? 0x2022 : 0x2102;
  if (program_) characteristics &= ~0x2000u;
  Put16(file, fileHeader + 18, characteristics);

  uint32_t sizeOfImage = AlignUp(headersSize, kSectionAlignment);
  uint32_t codeSize = 0;
  for (const Section& section : sections) {
    // A section of virtual size 0 still counts as one page: at 0x3000 it ends at 0x4000.
    uint32_t end = AlignUp(section.virtualAddress + std::max<uint32_t>(section.virtualSize, 1), kSectionAlignment);
    sizeOfImage = std::max(sizeOfImage, end);
    if (section.characteristics & 0x20) codeSize += static_cast<uint32_t>(section.rawData.size());
  }

  const uint32_t optional = ntHeaderOffset_ + 24;
  Put16(file, optional + 0, pe32Plus_ ? 0x20B : 0x10B);
  Put32(file, optional + 4, codeSize);
  Put32(file, optional + 20, kTextRva);  // BaseOfCode
  // PE32+ has no BaseOfData, so its 8-byte base starts 4 bytes earlier. Both forms end at offset
  // 32, which lets the following fields share offsets.
  if (pe32Plus_) {
    Put(file, optional + 24, imageBase_, 8);
  } else {
    Put32(file, optional + 28, static_cast<uint32_t>(imageBase_));
  }
  Put32(file, optional + 32, kSectionAlignment);
  Put32(file, optional + 36, kFileAlignment);
  Put16(file, optional + 40, 5);  // operating system and subsystem 5.1
  Put16(file, optional + 42, 1);
  Put16(file, optional + 48, 5);
  Put16(file, optional + 50, 1);
  // 0 means no override, so the computed size is used.
  Put32(file, optional + 56, sizeOfImage_ ? sizeOfImage_ : sizeOfImage);
  Put32(file, optional + 60, headersSize);
  Put32(file, optional + 64, checkSum_);
  Put16(file, optional + 68, 3);  // console subsystem
  const uint32_t directories = optional + (pe32Plus_ ? 112 : 96);
  Put32(file, directories - 4, 16);  // NumberOfRvaAndSizes
  // Directory slots are 8 bytes each: exports are 0, resources 2, relocations 5. Added sections
  // fill none of them.
  if (!exports_.empty()) {
    uint32_t size = 0;
    ExportData(ExportDirectoryRva(), &size);
    Put32(file, directories + 0, ExportDirectoryRva());
    Put32(file, directories + 4, size);
  }
  if (hasVersion_) {
    Put32(file, directories + 2 * 8, ResourceDirectoryRva());
    Put32(file, directories + 2 * 8 + 4,
          static_cast<uint32_t>(VersionResourceSection(ResourceDirectoryRva(), versionStrings_).size()));
  }
  if (!relocations_.empty()) {
    Put32(file, directories + 5 * 8, RelocationDirectoryRva());
    Put32(file, directories + 5 * 8 + 4, static_cast<uint32_t>(RelocationData().size()));
  }

  for (size_t k = 0; k < sections.size(); ++k) {
    const Section& section = sections[k];
    const uint32_t header = sectionTable + 40 * static_cast<uint32_t>(k);
    // Longer names are cut to 8 bytes, and one of exactly 8 has no NUL.
    for (size_t c = 0; c < 8 && c < section.name.size(); ++c) file[header + c] = section.name[c];
    Put32(file, header + 8, section.virtualSize);
    Put32(file, header + 12, section.virtualAddress);
    Put32(file, header + 16, static_cast<uint32_t>(section.rawData.size()));
    Put32(file, header + 20, section.pointerToRawData);
    Put32(file, header + 36, section.characteristics);
    // The header above is still written, so a section can take up memory without file bytes.
    if (section.rawData.empty()) continue;
    size_t end = section.pointerToRawData + section.rawData.size();
    if (file.size() < end) file.resize(end, '\0');
    // Sections are copied in table order, so where ranges overlap the later one wins, even over
    // headers.
    file.replace(section.pointerToRawData, section.rawData.size(), section.rawData);
  }
  return file;
}

}  // namespace winsim
