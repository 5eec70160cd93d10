#include "trust/disk_file.h"

#include "platform/owner.h"
#include "platform/win32.h"

bool IsRegularDiskFile(const wchar_t* path) {
  // No access asked for: the open reads nothing and no share mode can refuse it.
  platform::UniqueHandle file(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  return file && GetFileType(file.Get()) == FILE_TYPE_DISK;
}
