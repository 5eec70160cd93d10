#include "driver/program_file.h"

#include "hooks/pe_layout.h"

namespace {

const WORD kMachineAmd64 = 0x8664;
const WORD kExecutableImage = 0x0002;
const WORD kLibraryImage = 0x2000;
const DWORD kVersionType = 16;  // RT_VERSION
const DWORD kVersionName = 1;   // VS_VERSION_INFO
const DWORD kResourceDirectory = 2;
// Version strings are short; a longer one is cut, and so matches nothing.
const size_t kLongestText = 260;

class ImageBytes {
 public:
  ImageBytes(const BYTE* bytes, DWORD size) : bytes_(bytes), size_(size) {}

  bool Has(DWORD offset, DWORD length) const { return offset <= size_ && length <= size_ - offset; }
  WORD Le16(DWORD offset) const { return Has(offset, 2) ? ReadLe16(bytes_ + offset) : 0; }
  DWORD Le32(DWORD offset) const { return Has(offset, 4) ? ReadLe32(bytes_ + offset) : 0; }

  // The file offset of `length` bytes at `rva`, inside one section's file data.
  bool RvaToOffset(DWORD rva, DWORD length, DWORD& offset) const {
    for (WORD k = 0; k < sectionCount_; ++k) {
      DWORD header = sectionTable_ + 40 * k;
      if (!Has(header, 40)) return false;
      DWORD address = Le32(header + 12), rawSize = Le32(header + 16), raw = Le32(header + 20);
      if (rva < address || rva - address >= rawSize) continue;
      DWORD inside = rva - address;
      if (length > rawSize - inside || !Has(raw + inside, length)) return false;
      offset = raw + inside;
      return true;
    }
    return false;
  }

  void SetSections(DWORD table, WORD count) {
    sectionTable_ = table;
    sectionCount_ = count;
  }
  const BYTE* At(DWORD offset) const { return bytes_ + offset; }

 private:
  const BYTE* bytes_;
  DWORD size_;
  DWORD sectionTable_ = 0;
  WORD sectionCount_ = 0;
};

// The entry of a resource directory (at `directory` inside the resource
// data of `length` bytes) with the numeric id `id`, or its first entry when
// `id` is 0; its OffsetToData.
bool ResourceEntry(const BYTE* data, DWORD length, DWORD directory, DWORD id, DWORD& target) {
  if (directory > length || length - directory < 16) return false;
  DWORD named = ReadLe16(data + directory + 12), numbered = ReadLe16(data + directory + 14);
  for (DWORD k = 0; k < named + numbered; ++k) {
    DWORD entry = directory + 16 + 8 * k;
    if (entry > length || length - entry < 8) return false;
    DWORD name = ReadLe32(data + entry);
    if (k < named || (id != 0 && name != id)) continue;
    target = ReadLe32(data + entry + 4);
    return true;
  }
  return false;
}

// One block of a version resource: wLength, wValueLength, wType, a key,
// a value and children, each part on a 32-bit boundary of the resource.
struct VersionBlock {
  DWORD end = 0;
  std::wstring key;
  DWORD value = 0;
  DWORD children = 0;
};

DWORD Align4(DWORD offset) { return (offset + 3) & ~3u; }

// Text of UTF-16 units from `at` up to a zero unit or `end`.
std::wstring TextAt(const BYTE* data, DWORD at, DWORD end, DWORD* after) {
  std::wstring text;
  while (at + 2 <= end) {
    WORD unit = ReadLe16(data + at);
    at += 2;
    if (unit == 0) break;
    if (text.size() < kLongestText) text.push_back(static_cast<wchar_t>(unit));
  }
  if (after) *after = at;
  return text;
}

bool ReadBlock(const BYTE* data, DWORD limit, DWORD at, VersionBlock& block) {
  if (at > limit || limit - at < 6) return false;
  DWORD length = ReadLe16(data + at);
  if (length < 6 || length > limit - at) return false;
  block.end = at + length;
  DWORD valueLength = ReadLe16(data + at + 2);
  bool text = ReadLe16(data + at + 4) == 1;
  DWORD keyEnd = 0;
  block.key = TextAt(data, at + 6, block.end, &keyEnd);
  block.value = Align4(keyEnd);
  DWORD valueBytes = text ? 2 * valueLength : valueLength;
  if (block.value > block.end || valueBytes > block.end - block.value) return false;
  block.children = Align4(block.value + valueBytes);
  return true;
}

// The first child of `parent` whose key is `key`; any child when `key` is null.
bool FindChild(const BYTE* data, const VersionBlock& parent, const wchar_t* key, VersionBlock& child) {
  for (DWORD at = parent.children; at < parent.end; at = Align4(child.end)) {
    if (!ReadBlock(data, parent.end, at, child)) return false;
    if (!key || child.key == key) return true;
  }
  return false;
}

void ReadVersionStrings(const BYTE* data, DWORD length, ProgramFileFacts& facts) {
  VersionBlock root, fileInfo, table, entry;
  if (!ReadBlock(data, length, 0, root) || root.key != L"VS_VERSION_INFO") return;
  if (!FindChild(data, root, L"StringFileInfo", fileInfo) || !FindChild(data, fileInfo, nullptr, table)) return;
  facts.hasVersion = true;
  bool seenFile = false, seenProduct = false, seenName = false;
  for (DWORD at = table.children; at < table.end; at = Align4(entry.end)) {
    if (!ReadBlock(data, table.end, at, entry)) return;
    std::wstring value = TextAt(data, entry.value, entry.end, nullptr);
    // The first of two strings of one name counts, as the system's lookup finds it.
    if (entry.key == L"FileVersion" && !seenFile) {
      facts.fileVersion = value;
      seenFile = true;
    } else if (entry.key == L"ProductVersion" && !seenProduct) {
      facts.productVersion = value;
      seenProduct = true;
    } else if (entry.key == L"OriginalFilename" && !seenName) {
      facts.originalFilename = value;
      seenName = true;
    }
  }
}

}  // namespace

ProgramFileFacts ReadProgramFile(const BYTE* bytes, DWORD size) {
  ProgramFileFacts facts;
  ImageBytes image(bytes, size);
  if (image.Le16(0) != 0x5A4D) return facts;  // "MZ"
  DWORD nt = image.Le32(kOffsetOfNtHeaderOffset);
  if (!image.Has(nt, kOptionalHeaderStart) || image.Le32(nt) != 0x00004550) return facts;  // "PE\0\0"
  WORD machine = image.Le16(nt + 4);
  WORD sectionCount = image.Le16(nt + 6);
  WORD optionalSize = image.Le16(nt + 20);
  WORD characteristics = image.Le16(nt + 22);
  DWORD optional = nt + kOptionalHeaderStart;
  WORD magic = image.Le16(optional + kMagicAt);
  facts.x64Program = machine == kMachineAmd64 && magic == kMagicPe32Plus && (characteristics & kExecutableImage) &&
                     !(characteristics & kLibraryImage);

  // Data directories: after 112 bytes of a PE32+ optional header, 96 of a PE32 one.
  DWORD directories = magic == kMagicPe32Plus ? 112 : magic == kMagicPe32 ? 96 : 0;
  if (directories == 0 || optionalSize < directories) return facts;
  DWORD directoryCount = image.Le32(optional + directories - 4);
  DWORD resourceAt = directories + 8 * kResourceDirectory;
  if (directoryCount <= kResourceDirectory || optionalSize < resourceAt + 8) return facts;
  DWORD resourceRva = image.Le32(optional + resourceAt), resourceSize = image.Le32(optional + resourceAt + 4);
  image.SetSections(optional + optionalSize, sectionCount);
  DWORD resources = 0;
  if (resourceSize == 0 || !image.RvaToOffset(resourceRva, resourceSize, resources)) return facts;

  // The tree: type, then name, then the first language, which leads to the data.
  const BYTE* tree = image.At(resources);
  const DWORD kSubdirectory = 0x80000000u;
  DWORD names = 0, languages = 0, data = 0;
  if (!ResourceEntry(tree, resourceSize, 0, kVersionType, names) || !(names & kSubdirectory)) return facts;
  if (!ResourceEntry(tree, resourceSize, names & ~kSubdirectory, kVersionName, languages) ||
      !(languages & kSubdirectory))
    return facts;
  if (!ResourceEntry(tree, resourceSize, languages & ~kSubdirectory, 0, data) || (data & kSubdirectory)) return facts;
  if (data > resourceSize || resourceSize - data < 16) return facts;
  DWORD versionRva = ReadLe32(tree + data), versionSize = ReadLe32(tree + data + 4);
  DWORD version = 0;
  if (!image.RvaToOffset(versionRva, versionSize, version)) return facts;
  ReadVersionStrings(image.At(version), versionSize, facts);
  return facts;
}
