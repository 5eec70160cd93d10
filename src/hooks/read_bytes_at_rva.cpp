#include "hooks/pe_file_reading.h"

BYTE* ReadBytesAtRva(CPEFile& file, DWORD rva, DWORD* size) {
  DWORD offset = 0;
  if (!file.RvaToFileOffset(rva, &offset)) return nullptr;
  if (SetFilePointer(file.m_hFile.Get(), static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return nullptr;
  // Sizes come from the file's own tables: ask for no more than it holds.
  DWORD fileSize = GetFileSize(file.m_hFile.Get(), nullptr);
  if (fileSize == INVALID_FILE_SIZE || offset >= fileSize) return nullptr;
  if (*size > fileSize - offset) *size = fileSize - offset;
  return file.Read(size);
}
