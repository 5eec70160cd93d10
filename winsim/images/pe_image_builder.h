// A small PE32 (and PE32+) image builder for tests and for module images of
// simulated processes: headers, sections, exports (forwarders included) and
// HIGHLOW and DIR64 base relocations, laid out the way a linker lays them out.
//
//   winsim::PeImageBuilder dll(0x6EC00000);
//   DWORD sendto = dll.AddFunction("sendto", "\x55\xb9\x01\x00\x00\xc3");
//   dll.AddForwarder("Query", "dnsapi.Real");
//   dll.AddRelocation(sendto + 1);   // the code holds an absolute address at +1
//   std::string file = dll.Build();
//
// By default the image has .text (code), then .edata when it exports, then
// .reloc when it has relocations; sections follow each other at 0x1000 in
// memory and at 0x200 in the file. AddSection places extra sections exactly
// where a test wants them, in memory and in the file, for images a linker
// would not write. Build() gives the bytes; tests damage them as they like.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "winsim/images/version_resource.h"

namespace winsim {

class PeImageBuilder {
 public:
  // An ImageBase above 4 GB is written whole only into a PE32+ image.
  explicit PeImageBuilder(uint64_t imageBase = 0x10000000);

  // A 64-bit (PE32+) image: x64 machine, 240-byte optional header, 64-bit
  // ImageBase at 24, data directories at 112.
  PeImageBuilder& SetPe32Plus(bool on = true);
  // File offset of "PE\0\0" (the value at 0x3C); 0x80 by default.
  PeImageBuilder& SetNtHeaderOffset(uint32_t offset);
  // The DLL name in the export directory; "test.dll" by default.
  PeImageBuilder& SetDllName(const std::string& name);
  // The file header's TimeDateStamp and the optional header's CheckSum; 0 by default.
  PeImageBuilder& SetTimeDateStamp(uint32_t stamp);
  PeImageBuilder& SetCheckSum(uint32_t checkSum);
  // SizeOfImage as written, for images whose headers lie; 0 (the default)
  // gives the size the sections need.
  PeImageBuilder& SetSizeOfImage(uint32_t size);
  // A program rather than a library: the file header's DLL flag is clear.
  PeImageBuilder& SetProgram(bool on = true);
  // A .rsrc section after the others holding a version resource with these
  // strings, named by data directory 2.
  PeImageBuilder& SetVersionStrings(const VersionStrings& strings);

  // Appends code to .text and exports it under `name`; returns its RVA.
  uint32_t AddFunction(const std::string& name, const std::string& code);
  // Appends code to .text without exporting it; returns its RVA.
  uint32_t AddCode(const std::string& code);
  // Exports `name` at an RVA the test chooses (inside or outside any section).
  void AddExport(const std::string& name, uint32_t rva);
  // Exports `name` as a forwarder to "library.function".
  void AddForwarder(const std::string& name, const std::string& target);
  // A HIGHLOW relocation of the 32-bit word at `rva`.
  void AddRelocation(uint32_t rva);
  // A DIR64 relocation of the 64-bit word at `rva` (either kind of image
  // may hold one; the loader reads the type, not the magic).
  void AddDir64Relocation(uint32_t rva);

  // A section exactly where the test puts it. Sections added this way come
  // after the default ones in the section table, in the order added.
  void AddSection(const std::string& name, uint32_t virtualAddress, uint32_t virtualSize, uint32_t pointerToRawData,
                  const std::string& rawData, uint32_t characteristics = 0x40000040);

  // RVA that .text will have (its code starts there).
  static const uint32_t kTextRva = 0x1000;

  std::string Build() const;
  // The RVAs Build() gives the export directory and the relocation table.
  uint32_t ExportDirectoryRva() const;
  uint32_t RelocationDirectoryRva() const;
  uint32_t ResourceDirectoryRva() const;

 private:
  struct Export {
    std::string name;
    uint32_t rva;
    std::string forwarder;
  };
  struct Section {
    std::string name;
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t pointerToRawData;
    std::string rawData;
    uint32_t characteristics;
  };

  std::string ExportData(uint32_t directoryRva, uint32_t* directorySize) const;
  std::string RelocationData() const;
  std::vector<Section> Sections() const;

  uint64_t imageBase_;
  bool pe32Plus_ = false;
  uint32_t ntHeaderOffset_ = 0x80;
  std::string dllName_ = "test.dll";
  uint32_t timeDateStamp_ = 0;
  uint32_t checkSum_ = 0;
  uint32_t sizeOfImage_ = 0;
  bool program_ = false;
  bool hasVersion_ = false;
  VersionStrings versionStrings_;
  std::string text_;
  std::vector<Export> exports_;
  // Each relocation as its table entry's type (high four bits) and its RVA.
  struct Relocation {
    uint16_t type;
    uint32_t rva;
  };
  std::vector<Relocation> relocations_;
  std::vector<Section> extra_;
};

}  // namespace winsim
