// Host program for the PE reader's corpus test: reads real PE files from the
// Linux file system through CPEFile (each file stands in a simulated machine)
// and prints, per export name asked for, what the hook check would take
// from the file: the export's RVA and its five entry bytes as the loader
// maps them, relocated for each load address asked for.
//
// Input on stdin, one request per line:
//   file <path in hex> <base> <base> ...    (bases in hex)
//   name <name in hex>               (any number, after a file line)
//   end                              (answers the file's names)
// Output, per name in order: "<rva hex or -> <bytes or - or R> ..." with one
// field per base: the five bytes in hex, "-" when they cannot be read, "R"
// when the relocations cannot be applied. Then "done" per file; "unopened"
// instead when CPEFile cannot open it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hooks/pe_file.h"
#include "hooks/pe_file_reading.h"
#include "winsim/machine/machine.h"

namespace {

const wchar_t kPath[] = L"C:\\corpus\\library.dll";
const char kPathA[] = "C:\\corpus\\library.dll";
const DWORD kEntryBytes = 5;

std::string FromHex(const std::string& hex) {
  std::string text;
  for (size_t k = 0; k + 1 < hex.size(); k += 2) text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  return text;
}

std::string Hex(const BYTE* bytes, DWORD count) {
  std::string text;
  char digits[3];
  for (DWORD k = 0; k < count; ++k) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[k]);
    text += digits;
  }
  return text;
}

void Answer(const std::string& path, const std::vector<ULONGLONG>& bases, const std::vector<std::string>& names) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  winsim::Machine machine;
  machine.files.PutFile(kPath, bytes);
  CPEFile file(kPathA);
  if (!file.Open()) {
    std::cout << "unopened\n";
    return;
  }
  for (const std::string& name : names) {
    DWORD rva = 0;
    if (!FindExportRva(file, name.c_str(), &rva)) {
      std::cout << "-\n";
      continue;
    }
    std::ostringstream line;
    line << std::hex << rva;
    BYTE entry[kEntryBytes];
    const bool read = ReadMappedBytes(file, rva, kEntryBytes, entry);
    EntryRelocations relocations;
    ReadEntryRelocations(file, rva, kEntryBytes, &relocations);
    for (ULONGLONG base : bases) {
      BYTE moved[kEntryBytes];
      std::copy(entry, entry + kEntryBytes, moved);
      if (!read)
        line << " -";
      else if (!ApplyEntryRelocations(relocations, moved, kEntryBytes, base - file.m_ullImageBase))
        line << " R";
      else
        line << " " << Hex(moved, kEntryBytes);
    }
    std::cout << line.str() << "\n";
  }
}

}  // namespace

int main() {
  std::string line, path;
  std::vector<ULONGLONG> bases;
  std::vector<std::string> names;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "file") {
      words >> path;
      path = FromHex(path);
      bases.clear();
      names.clear();
      std::string base;
      while (words >> base) bases.push_back(std::stoull(base, nullptr, 16));
    } else if (verb == "name") {
      std::string hex;
      words >> hex;
      names.push_back(FromHex(hex));
    } else if (verb == "end") {
      Answer(path, bases, names);
      std::cout << "done" << std::endl;
    } else {
      std::cerr << "pe_corpus_reader: unknown request: " << line << "\n";
      return 2;
    }
  }
  return 0;
}
