#include "trust/disk_file.h"

#include "platform/file_redirection.h"

namespace {

// Far above any service library; a larger file is not read into memory.
const DWORD kMostBytesRead = 64u << 20;

}  // namespace

platform::UniqueHandle OpenDiskFile(const wchar_t* path) {
  platform::UniqueHandle file = platform::OpenFileUnredirected(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL);
  // Opening reads nothing, so a device is seen for what it is before any read.
  if (file && GetFileType(file.Get()) != FILE_TYPE_DISK) file.Reset();
  return file;
}

HANDLE FromStart(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  return file;
}

bool ReadWholeFile(HANDLE file, platform::UniqueLocal& bytes, DWORD& size) {
  DWORD high = 0;
  // A failed size query (INVALID_FILE_SIZE) is beyond the limit too.
  DWORD low = GetFileSize(file, &high);
  if (high != 0 || low > kMostBytesRead) return false;
  bytes.Reset(LocalAlloc(LMEM_FIXED, low ? low : 1));
  if (!bytes) return false;
  BYTE* at = static_cast<BYTE*>(bytes.Get());
  FromStart(file);
  DWORD total = 0;
  while (total < low) {
    DWORD read = 0;
    if (!ReadFile(file, at + total, low - total, &read, nullptr) || read == 0) return false;
    total += read;
  }
  size = total;
  return true;
}
