// Machines for the hook tests: the four system libraries of the sweep as real
// PE files in C:\WINDOWS\system32, with the entry bytes Windows' files hold,
// and processes that have them mapped from those files.
//
//   hooks_test::SystemLibraries libraries(machine);
//   winsim::Process& host = libraries.AddProcess(L"C:\\WINDOWS\\system32\\svchost.exe", {L"ws2_32.dll"});
//   uint32_t sendto = libraries.Address(host, L"ws2_32.dll", "sendto");
//   hooks_test::Patch(host, sendto);          // E9 and a jump distance
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "winsim/api/memory.h"
#include "winsim/machine/machine.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/processes/module_image.h"

namespace hooks_test {

// Entry bytes of the files, as Windows' and Wine's libraries begin these exports.
inline const char kSendtoBytes[] = "\x55\xb9\x01\x00\x00";
inline const char kDnsQueryBytes[] = "\x8d\x4c\x24\x04\x83";
inline const char kZwQueryBytes[] = "\xb8\x80\x00\x00\x00";
inline const char kCanonicalizeBytes[] = "\x8b\xff\x55\x8b\xec";
// What the worm writes over them: a jump.
const uint8_t kJump[5] = {0xE9, 0x10, 0x20, 0x30, 0x00};

class SystemLibraries {
 public:
  // Writes the files; the tool's own process gets ntdll's image from its file.
  explicit SystemLibraries(winsim::Machine& machine);

  // A process with the libraries mapped at their usual bases (ntdll.dll is
  // in every process already and gets its file's image).
  winsim::Process& AddProcess(const std::wstring& imagePath, const std::vector<std::wstring>& libraries);
  // Maps one library into a process at its usual base.
  void Load(winsim::Process& process, const std::wstring& library);

  // Where an export of a library begins in a process.
  uint32_t Address(winsim::Process& process, const std::wstring& library, const std::string& exportName) const;
  uint32_t Rva(const std::wstring& library, const std::string& exportName) const;
  static std::wstring Path(const std::wstring& library);
  // The file of a library as written, or the same library built as PE32+
  // (the same functions, TimeDateStamp, SizeOfImage and CheckSum).
  static std::string File(const std::wstring& library, bool pe32Plus = false);

 private:
  winsim::Machine& machine_;
  std::map<std::wstring, std::map<std::string, uint32_t>> rvas_;
  std::map<std::wstring, uint32_t> bases_;
};

// Gives `process` a ws2_32.dll of its own (C:\odd\ws2_32.dll, at
// kOddBase) whose sendto, patched, begins two bytes before the end of its
// code's first page; the page after it is PAGE_READONLY. With
// kTwoMappings the image's pages from there on are a mapping of their own,
// as no loader maps them: no one write can span the five bytes, since
// WriteProcessMemory first changes the protection of its whole range,
// which must lie in one mapping. Returns the entry's address.
enum CrossingSendto { kOneMapping, kTwoMappings };
inline uint32_t AddPageCrossingSendto(winsim::Machine& machine, winsim::Process& process, CrossingSendto kind);
const uint32_t kOddBase = 0x53000000;
// Writes the five bytes of a jump over an export's entry (no protection check).
inline void Patch(winsim::Process& process, uint32_t address);
inline std::string EntryBytes(winsim::Process& process, uint32_t address);

// Every committed page of a process: its protection and its bytes.
struct PageState {
  uint32_t protection;
  std::vector<uint8_t> bytes;
  bool operator==(const PageState& other) const { return protection == other.protection && bytes == other.bytes; }
};
inline std::map<uint32_t, PageState> PagesOf(const winsim::Process& process);

namespace detail {

struct Function {
  const char* name;
  const char* bytes;
};

struct LibraryFile {
  const wchar_t* name;
  uint32_t base;  // where Windows XP maps it, and the file's ImageBase
  uint32_t checkSum;
  std::vector<Function> functions;
};

// The build of Windows XP SP3's files.
const uint32_t kTimeDateStamp = 0x4802BDC5;

inline const LibraryFile kLibraries[] = {
    {L"ntdll.dll", 0x7C900000, 0x000B62BC,
     {{"NtClose", "\xb8\x19\x00\x00\x00"}, {"ZwQueryInformationProcess", kZwQueryBytes}}},
    {L"ws2_32.dll", 0x71AB0000, 0x0001A3B5, {{"recv", "\x8b\xff\x55\x8b\xec"}, {"sendto", kSendtoBytes}}},
    {L"dnsapi.dll", 0x76F20000, 0x0003153E,
     {{"DnsQuery_A", kDnsQueryBytes}, {"DnsQuery_UTF8", kDnsQueryBytes}, {"DnsQuery_W", kDnsQueryBytes},
      {"Query_Main", "\x8b\xff\x55\x8b\xec"}}},
    {L"netapi32.dll", 0x5B860000, 0x0005A7D0, {{"NetpwPathCannonicalize", kCanonicalizeBytes}}},
};

}  // namespace detail

namespace detail {

// The library's file; the RVA of each function into `rvas` when given.
inline std::string BuildLibrary(const LibraryFile& library, bool pe32Plus, std::map<std::string, uint32_t>* rvas) {
  winsim::PeImageBuilder builder(library.base);
  builder.SetPe32Plus(pe32Plus)
      .SetDllName(std::string(library.name, library.name + wcslen(library.name)))
      .SetTimeDateStamp(kTimeDateStamp)
      .SetCheckSum(library.checkSum);
  for (const Function& function : library.functions) {
    uint32_t rva = builder.AddFunction(function.name, std::string(function.bytes, 5) + "\xc3");
    if (rvas) (*rvas)[function.name] = rva;
  }
  // The padding a linker leaves after the last function: code bytes follow every entry.
  builder.AddCode(std::string(32, '\xcc'));
  // As large as the real ntdll, so that the return address of the system's
  // start frame on the tool's own stacks lies inside it.
  if (std::wstring(library.name) == L"ntdll.dll") builder.AddSection(".data", 0x70000, 0x10000, 0, "");
  return builder.Build();
}

}  // namespace detail

inline std::string SystemLibraries::File(const std::wstring& name, bool pe32Plus) {
  for (const detail::LibraryFile& library : detail::kLibraries)
    if (name == library.name) return detail::BuildLibrary(library, pe32Plus, nullptr);
  ADD_FAILURE() << "no library " << std::string(name.begin(), name.end());
  return "";
}

inline SystemLibraries::SystemLibraries(winsim::Machine& machine) : machine_(machine) {
  for (const detail::LibraryFile& library : detail::kLibraries) {
    bases_[library.name] = library.base;
    machine.files.PutFile(Path(library.name), detail::BuildLibrary(library, false, &rvas_[library.name]));
  }
  Load(machine.processes.Self(), L"ntdll.dll");
}

inline std::wstring SystemLibraries::Path(const std::wstring& library) { return L"C:\\WINDOWS\\system32\\" + library; }

inline void SystemLibraries::Load(winsim::Process& process, const std::wstring& library) {
  winsim::MapModuleImage(process, Path(library), bases_.at(library));
}

inline winsim::Process& SystemLibraries::AddProcess(const std::wstring& imagePath, const std::vector<std::wstring>& libraries) {
  winsim::Process& process = machine_.processes.Add(imagePath, imagePath);
  Load(process, L"ntdll.dll");
  for (const std::wstring& library : libraries) Load(process, library);
  return process;
}

inline uint32_t SystemLibraries::Rva(const std::wstring& library, const std::string& exportName) const {
  return rvas_.at(library).at(exportName);
}

inline uint32_t SystemLibraries::Address(winsim::Process& process, const std::wstring& library,
                                  const std::string& exportName) const {
  winsim::Module* module = process.ModuleNamed(library);
  EXPECT_NE(module, nullptr) << "no module " << std::string(library.begin(), library.end());
  return module ? module->base + Rva(library, exportName) : 0;
}

inline uint32_t AddPageCrossingSendto(winsim::Machine& machine, winsim::Process& process, CrossingSendto kind) {
  winsim::PeImageBuilder builder(kOddBase);
  std::string code(0x2000, '\x90');
  code.replace(0xFFE, 6, std::string(kSendtoBytes, 5) + "\xc3");
  // The export directory takes the first page after the headers.
  builder.AddSection(".text", 0x2000, 0x2000, 0x400, code, 0x60000020);
  builder.AddExport("sendto", 0x2FFE);
  machine.files.PutFile(L"C:\\odd\\ws2_32.dll", builder.Build());
  winsim::MapModuleImage(process, L"C:\\odd\\ws2_32.dll", kOddBase);
  const uint32_t boundary = kOddBase + 0x3000, imageEnd = kOddBase + 0x4000;
  if (kind == kTwoMappings) {
    std::vector<uint8_t> image = process.memory.Read(kOddBase, imageEnd - kOddBase);
    process.memory.Unmap(kOddBase);
    const auto split = image.begin() + (boundary - kOddBase);
    process.memory.Map(kOddBase, boundary - kOddBase, PAGE_EXECUTE_READ, std::vector<uint8_t>(image.begin(), split),
                       MEM_IMAGE, L"C:\\odd\\ws2_32.dll");
    process.memory.Map(boundary, imageEnd - boundary, PAGE_EXECUTE_READ, std::vector<uint8_t>(split, image.end()),
                       MEM_IMAGE, L"C:\\odd\\ws2_32.dll");
  }
  process.memory.SetProtection(boundary, 1, PAGE_READONLY);
  Patch(process, boundary - 2);
  return boundary - 2;
}

inline void Patch(winsim::Process& process, uint32_t address) { process.memory.Write(address, kJump, 5); }

inline std::string EntryBytes(winsim::Process& process, uint32_t address) {
  std::vector<uint8_t> bytes = process.memory.Read(address, 5);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace hooks_test

namespace hooks_test {

// Every committed page but those of the loader list, which winsim writes
// again from the module list whenever the modules are listed.
inline std::map<uint32_t, PageState> PagesOf(const winsim::Process& process) {
  std::map<uint32_t, PageState> pages;
  for (uint64_t at = 0; at < 0x100000000ull;) {
    winsim::MemoryRegion region = process.memory.RegionAt(static_cast<uint32_t>(at));
    if (region.state == MEM_COMMIT && process.memory.AllocationAt(region.base).first != process.loaderData) {
      for (uint32_t page = region.base; page < region.End(); page += winsim::kPageSize)
        pages[page] = {region.protection, process.memory.Read(page, winsim::kPageSize)};
    }
    if (region.size == 0) break;
    at = uint64_t(region.base) + region.size;
  }
  return pages;
}

}  // namespace hooks_test
