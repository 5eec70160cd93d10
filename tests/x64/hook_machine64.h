// Machines for the 64-bit build's hook tests: ws2_32.dll files of both
// kinds (PE32+ in system32 for native 64-bit processes, PE32 in SysWOW64
// for WOW64 ones) mapped from their files, the patch the worm writes, every
// page of a 64-bit address space, and what a whole run says about the
// exports and processes it did not check.
//
//   winsim::Process& host = run.machine.processes.Add(path, commandLine);
//   uint64_t sendto = hooks64_test::LoadWs2(run.machine, host, hooks64_test::k64BitWs2);
//   hooks64_test::Patch(host, sendto);
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hooks/image_bytes.h"
#include "support/whole_run.h"
#include "winsim/images/pe_image_builder.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/memory_control.h"
#include "winsim/processes/module_image.h"
#include "winsim/win32.h"

namespace hooks64_test {

// What the worm writes over an entry: a jump.
const uint8_t kJump[5] = {0xE9, 0x10, 0x20, 0x30, 0x00};
inline const std::string kJumpBytes(reinterpret_cast<const char*>(kJump), 5);

// One build of ws2_32.dll of one kind. The two kinds share the build's
// TimeDateStamp and differ in CheckSum and magic, as the twins of a 64-bit
// system do; each begins sendto as that kind's code does.
struct Library {
  const wchar_t* file;
  uint64_t base;  // where it is mapped, and the file's ImageBase
  bool pe32Plus;
  uint32_t checkSum;
  const char* sendto;  // five entry bytes
};
inline const Library k64BitWs2 = {L"C:\\WINDOWS\\system32\\ws2_32.dll", 0x7FEFF920000, true, 0x000BB5AD,
                                  "\x48\x83\xec\x78\x8b"};
inline const Library k32BitWs2 = {L"C:\\WINDOWS\\SysWOW64\\ws2_32.dll", 0x71AB0000, false, 0x000A617C,
                                  "\x55\xb9\x01\x00\x00"};
const uint32_t kWs2TimeDateStamp = 0x4A5BDAAD;

// The library's builder with its name and header values set, before any export.
inline winsim::PeImageBuilder Ws2Builder(const Library& library) {
  winsim::PeImageBuilder builder(library.base);
  builder.SetPe32Plus(library.pe32Plus)
      .SetDllName("ws2_32.dll")
      .SetTimeDateStamp(kWs2TimeDateStamp)
      .SetCheckSum(library.checkSum);
  return builder;
}

// The library's file, with sendto's RVA into `sendto` when given.
inline std::string Ws2File(const Library& library, uint32_t* sendto = nullptr) {
  winsim::PeImageBuilder builder = Ws2Builder(library);
  const uint32_t rva = builder.AddFunction("sendto", std::string(library.sendto, 5) + "\xc3");
  if (sendto) *sendto = rva;
  return builder.Build();
}

// Writes the library's file (unless the test already did) and maps it into
// `process` at its base; returns where sendto begins there.
inline uint64_t LoadWs2(winsim::Machine& machine, winsim::Process& process, const Library& library) {
  uint32_t sendto = 0;
  const std::string file = Ws2File(library, &sendto);
  if (!machine.files.Exists(library.file)) machine.files.PutFile(library.file, file);
  winsim::MapModuleImage(process, library.file, library.base);
  return library.base + sendto;
}

// Where an image built with "PE\0\0" at 0x80 keeps what the stamp
// compares, in both kinds.
const size_t kTimeDateStampAt = 0x80 + 8;
const size_t kMagicAt = 0x80 + 24;
const size_t kSizeOfImageAt = kMagicAt + 56;
const size_t kCheckSumAt = kMagicAt + 64;

// Changes one field of 4 (or 2) bytes of the file at `path`.
inline void ChangeFile(winsim::Machine& machine, const std::wstring& path, size_t at, uint32_t value, int bytes = 4) {
  std::string file = machine.files.Contents(path);
  (bytes == 2 ? hooks_test::Put16 : hooks_test::Put32)(file, at, value);
  machine.files.PutFile(path, file);
}

// Writes the jump over an entry (no protection check).
inline void Patch(winsim::Process& process, uint64_t address) { process.memory.Write(address, kJump, 5); }

inline std::string EntryBytes(const winsim::Process& process, uint64_t address) {
  std::vector<uint8_t> bytes = process.memory.Read(address, 5);
  return std::string(bytes.begin(), bytes.end());
}

// Every committed page of a process, at any address: its protection and bytes.
struct PageState {
  uint32_t protection;
  std::vector<uint8_t> bytes;
  bool operator==(const PageState& other) const { return protection == other.protection && bytes == other.bytes; }
};
// Every committed page but those of the loader list, which winsim writes
// again from the module list whenever the modules are listed.
inline std::map<uint64_t, PageState> PagesOf(const winsim::Process& process) {
  std::map<uint64_t, PageState> pages;
  for (uint64_t at = 0; at < process.memory.End();) {
    const winsim::MemoryRegion region = process.memory.RegionAt(at);
    if (region.size == 0) break;
    if (region.state == MEM_COMMIT && process.memory.AllocationAt(region.base).first != process.loaderData)
      for (uint64_t page = region.base; page < region.End(); page += winsim::kPageSize)
        pages[page] = {region.protection, process.memory.Read(page, winsim::kPageSize)};
    at = region.End();
  }
  return pages;
}

// The catalog's ntdll.dll of these machines is mapped without a file; what
// the sweep says about that is left out of the lines and entries below.
inline const std::wstring kFilelessNtdllLine = L"\\ntdll.dll in process";
inline const std::string kFilelessNtdllEntry = "\\\\ntdll.dll\",\n      \"reason\": \"libraryFileMissing\"";

// The Debug.log messages that begin with `start`, in order.
inline std::vector<std::wstring> DebugLinesStartingWith(const support::WholeRun& run, const std::wstring& start) {
  std::vector<std::wstring> lines;
  for (const std::wstring& message : run.DebugMessages())
    if (message.compare(0, start.size(), start) == 0 &&
        !(message.find(kFilelessNtdllLine) != std::wstring::npos &&
          message.find(L"the library file is missing") != std::wstring::npos))
      lines.push_back(message);
  return lines;
}

// The whole array for these entries.
inline std::string NotCheckedOf(const std::vector<std::string>& entries) {
  std::string array = "  \"notChecked\": [";
  for (size_t k = 0; k < entries.size(); ++k) array += (k ? ",\n" : "\n") + entries[k];
  return array + (entries.empty() ? "]," : "\n  ],");
}

// The "notChecked" array of Summary.json as written, and one of its entries
// (`library` as JSON: a quoted, escaped path, or null).
inline std::string NotCheckedArray(const support::WholeRun& run) {
  const std::string summary = run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\Summary.json");
  const size_t from = summary.find("  \"notChecked\": ["), to = summary.find("\n  \"cleaning\"");
  if (from == std::string::npos || to == std::string::npos || to < from) {
    ADD_FAILURE() << "no notChecked array in " << summary;
    return summary;
  }
  // Rebuilt from its entries, those of ntdll.dll without a file left out.
  const std::string array = summary.substr(from, to - from);
  std::vector<std::string> kept;
  for (size_t at = 0; (at = array.find("    {\n", at)) != std::string::npos;) {
    const size_t end = array.find("\n    }", at) + 6;
    const std::string entry = array.substr(at, end - at);
    if (entry.find(kFilelessNtdllEntry) == std::string::npos) kept.push_back(entry);
    at = end;
  }
  return NotCheckedOf(kept);
}
inline std::string NotCheckedEntry(uint32_t processId, const std::string& library, const std::string& reason) {
  return "    {\n      \"processId\": " + std::to_string(processId) + ",\n      \"library\": " + library +
         ",\n      \"reason\": \"" + reason + "\"\n    }";
}
// Why an export was not checked, as Debug.log and Summary.json give it.
struct Unchecked {
  const wchar_t* text;
  const char* record;
};
inline const Unchecked kFileDiffers = {L"the file differs from the loaded image", "fileDiffersFromImage"};
inline const Unchecked kHeadersUnreadable = {L"the image headers cannot be read", "headersUnreadable"};
inline const Unchecked kEntryOutside = {L"the entry lies outside the image", "entryOutsideImage"};

// A cleaning run over `host`, whose patched ws2_32.dll the process reports
// as `library`: nothing is reported hooked, sendto alone is named as not
// checked, and no page of the host changes.
inline void ExpectSendtoNotChecked(support::WholeRun& run, winsim::Process& host, const std::wstring& library,
                                   const Unchecked& why, const std::string& what) {
  run.WriteOptions("[options]\r\nClean=1\r\n");
  const auto before = PagesOf(host);
  EXPECT_EQ(run.Run(), 0) << what;
  EXPECT_THAT(run.ConsoleBytes(), testing::Not(testing::HasSubstr("hooked"))) << what;
  EXPECT_EQ(DebugLinesStartingWith(run, L"Export "),
            std::vector<std::wstring>{L"Export sendto of " + library + L" in process [" + std::to_wstring(host.id) +
                                      L"] not checked: " + why.text + L"\n"})
      << what;
  std::string json = "\"";
  for (wchar_t unit : library) json += unit == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(unit));
  EXPECT_EQ(NotCheckedArray(run), NotCheckedOf({NotCheckedEntry(host.id, json + "\"", why.record)})) << what;
  EXPECT_TRUE(PagesOf(host) == before) << what << ": a page's bytes or protection changed";
  EXPECT_THAT(winsim::MemoryOf(run.machine).flushes, testing::IsEmpty()) << what;
  EXPECT_THAT(run.LeftOpen(), testing::IsEmpty()) << what;
}

}  // namespace hooks64_test
