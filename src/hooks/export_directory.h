// An export directory's bytes, read from a file or from a process, and the
// reads inside them by RVA: every table and name must lie inside the
// directory, wherever the bytes came from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

class ExportDirectory {
 public:
  static const DWORD kHeaderBytes = 40;

  // `bytes` (which must outlive this object) hold the `size` bytes of the
  // directory at `rva`. False when its header cannot be read.
  bool Open(const BYTE* bytes, size_t size, DWORD rva);

  DWORD NameCount() const { return nameCount_; }
  // The RVA of the name at `index` of the name table.
  bool NameRva(DWORD index, DWORD* nameRva) const;
  // True when a terminated name equal to `name` starts at `nameRva`.
  bool NameIs(DWORD nameRva, const char* name, size_t length) const;
  // The terminated name at `nameRva`.
  bool Name(DWORD nameRva, std::string* name) const;
  // The function RVA the ordinal table gives the name at `index`.
  bool FunctionOf(DWORD index, DWORD* function) const;
  // A function entry inside the directory is a forwarder's text.
  bool Inside(DWORD rva) const { return rva >= rva_ && rva - rva_ < size_; }

 private:
  const BYTE* At(uint64_t rva, uint64_t length) const;
  bool Dword(uint64_t rva, DWORD* value) const;

  const BYTE* bytes_ = nullptr;
  size_t size_ = 0;
  DWORD rva_ = 0;
  DWORD functionCount_ = 0;
  DWORD nameCount_ = 0;
  DWORD functions_ = 0;
  DWORD names_ = 0;
  DWORD ordinals_ = 0;
};
