#include "hooks/export_directory.h"

#include <cstring>

#include "hooks/pe_layout.h"

bool ExportDirectory::Open(const BYTE* bytes, size_t size, DWORD rva) {
  bytes_ = bytes;
  size_ = size;
  rva_ = rva;
  if (size < kHeaderBytes) return false;
  const uint64_t at = rva;
  return Dword(at + 20, &functionCount_) && Dword(at + 24, &nameCount_) && Dword(at + 28, &functions_) &&
         Dword(at + 32, &names_) && Dword(at + 36, &ordinals_);
}

const BYTE* ExportDirectory::At(uint64_t rva, uint64_t length) const {
  if (rva < rva_) return nullptr;
  const uint64_t offset = rva - rva_;
  return offset + length <= size_ ? bytes_ + offset : nullptr;
}

bool ExportDirectory::Dword(uint64_t rva, DWORD* value) const {
  const BYTE* p = At(rva, 4);
  if (p) *value = ReadLe32(p);
  return p != nullptr;
}

bool ExportDirectory::NameRva(DWORD index, DWORD* nameRva) const {
  return Dword(uint64_t{names_} + 4ull * index, nameRva);
}

bool ExportDirectory::NameIs(DWORD nameRva, const char* name, size_t length) const {
  const BYTE* p = At(nameRva, length + 1);
  return p && std::memcmp(p, name, length) == 0 && p[length] == 0;
}

bool ExportDirectory::Name(DWORD nameRva, std::string* name) const {
  const BYTE* p = At(nameRva, 1);
  if (!p) return false;
  const void* end = std::memchr(p, 0, size_ - (nameRva - rva_));
  if (!end) return false;
  name->assign(reinterpret_cast<const char*>(p), static_cast<const BYTE*>(end) - p);
  return true;
}

bool ExportDirectory::FunctionOf(DWORD index, DWORD* function) const {
  const BYTE* p = At(uint64_t{ordinals_} + 2ull * index, 2);
  if (!p) return false;
  const WORD ordinal = ReadLe16(p);
  return ordinal < functionCount_ && Dword(uint64_t{functions_} + 4ull * ordinal, function);
}
