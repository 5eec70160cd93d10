// Module images made from real PE files: the file's bytes laid out as the
// loader lays them out, at a base the test chooses.
#pragma once
#include <cstdint>
#include <string>

#include "winsim/processes/processes.h"

namespace winsim {

// Maps the PE file at `filePath` (in the machine's file system) into
// `process` at `base`: its headers, each section at its RVA, zeros elsewhere
// up to SizeOfImage, and, when `base` is not the file's ImageBase, every
// relocation of the file applied (HIGHLOW, DIR64, HIGH, LOW, HIGHADJ; any
// other type fails loudly). The module is listed with
// `modulePath` (the file's path when empty). A module the process already
// has at `base` (such as a library every process has) gets the new image in
// its place in the module list. A file that is neither a PE32 nor a PE32+
// image fails loudly.
Module& MapModuleImage(Process& process, const std::wstring& filePath, uint64_t base,
                       const std::wstring& modulePath = L"");

}  // namespace winsim
