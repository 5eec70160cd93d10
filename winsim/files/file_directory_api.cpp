// Folders, attributes, deletion and the current directory.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

using winsim::FileSystem;
using winsim::Machine;

namespace {

// Other bits are dropped without an error, among them DIRECTORY (0x10) and NORMAL (0x80).
const DWORD kSettableAttributes = 0x00003127;

// Resolves an existing file or folder; on failure sets 2 or 3 and returns null.
std::shared_ptr<FileSystem::Node> Existing(const char* function, LPCWSTR name, FileSystem::Resolved& where) {
  if (!name) winsim::Unmodeled("a file function without a name");
  if (!*name) return winsim::Fail(ERROR_PATH_NOT_FOUND, std::shared_ptr<FileSystem::Node>());
  where = Machine::Current().files.Resolve(winsim::PathForToolCall(function, name));
  // The code from Resolve is passed on as it is: 3 for a missing folder on the way, 2 for a
  // device, 53 for a network path.
  if (where.error) return winsim::Fail(where.error, std::shared_ptr<FileSystem::Node>());
  if (!where.node) return winsim::Fail(ERROR_FILE_NOT_FOUND, std::shared_ptr<FileSystem::Node>());
  // Once this is not null, the parent, leaf and full path in where are set too, and callers rely
  // on that.
  return where.node;
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security) {
  if (!pathName) winsim::Unmodeled("CreateDirectoryW without a name");
  if (security && security->lpSecurityDescriptor) winsim::Unmodeled("CreateDirectoryW with a security descriptor");
  if (!*pathName) return winsim::Fail(ERROR_PATH_NOT_FOUND, FALSE);
  FileSystem::Resolved where = Machine::Current().files.Resolve(winsim::PathForToolCall("CreateDirectoryW", pathName));
  // Only the last component is created; a missing folder above it ends here with error 3.
  if (where.error) return winsim::Fail(where.error, FALSE);
  // A file of that name is in the way just as a folder is.
  if (!where.parent || where.node) return winsim::Fail(ERROR_ALREADY_EXISTS, FALSE);
  auto node = std::make_shared<FileSystem::Node>();
  node->name = where.leaf;
  node->directory = true;
  node->attributes = FILE_ATTRIBUTE_DIRECTORY;
  node->parent = where.parent;
  where.parent->children[winsim::FoldName(where.leaf)] = node;
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  FileSystem::Resolved where;
  auto node = Existing("GetFileAttributesW", fileName, where);
  if (!node) return INVALID_FILE_ATTRIBUTES;
  // A file without attributes reads as FILE_ATTRIBUTE_NORMAL.
  return node->attributes ? node->attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  FileSystem::Resolved where;
  auto node = Existing("SetFileAttributesW", fileName, where);
  if (!node) return FALSE;
  DWORD kept = attributes & kSettableAttributes;
  // The directory bit follows the node, so a caller can neither clear it on a folder nor set it on
  // a file. NORMAL alone stores 0 for a file, which GetFileAttributesW reads back as NORMAL.
  node->attributes = node->directory ? (kept | FILE_ATTRIBUTE_DIRECTORY) : kept;
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  FileSystem::Resolved where;
  auto node = Existing("DeleteFileW", fileName, where);
  if (!node) return FALSE;
  if (node->directory || (node->attributes & FILE_ATTRIBUTE_READONLY)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  // The request shares everything, so only another open that does not share deletion can refuse
  // it.
  if (!winsim::SharingAllows(Machine::Current().handles, *node, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return winsim::Fail(ERROR_SHARING_VIOLATION, FALSE);
  where.parent->children.erase(winsim::FoldName(where.leaf));
  // Only the folder's entry is gone. Handles still open keep the node and its bytes, and the name
  // is free at once.
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  const std::wstring& current = Machine::Current().files.CurrentDirectory();
  // For C:\work the length is 7: a buffer of 7 returns 8, a buffer of 8 is filled and returns 7.
  DWORD length = static_cast<DWORD>(current.size());
  // Too small a buffer is left alone; the result is then the size needed.
  if (!buffer || bufferLength <= length) return length + 1;
  current.copy(buffer, current.size());
  buffer[length] = 0;
  return length;
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
  FileSystem::Resolved where;
  auto node = Existing("SetCurrentDirectoryW", pathName, where);
  if (!node) return FALSE;
  // The model's SetCurrentDirectory creates missing folders, so the path must be known to be an
  // existing folder before that call.
  if (!node->directory) return winsim::Fail(ERROR_DIRECTORY, FALSE);
  Machine::Current().files.SetCurrentDirectory(where.fullPath);
  return TRUE;
}
