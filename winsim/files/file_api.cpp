// CreateFileW and the functions on an open file handle.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/core/text.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

using winsim::FileHandle;
using winsim::FileSystem;
using winsim::Machine;

namespace winsim {
BOOL WriteConsoleHandle(HANDLE handle, const void* buffer, DWORD bytes, LPDWORD written);
}

namespace {

// Either bit permits writing; WriteFile tells them apart to decide where the bytes go.
const DWORD kDataWrite = FILE_WRITE_DATA | FILE_APPEND_DATA;
// The attributes a caller may give a file; the rest of the low word is the system's.
const DWORD kSettableAttributes = 0x00003127;  // READONLY HIDDEN SYSTEM ARCHIVE TEMPORARY OFFLINE NOT_CONTENT_INDEXED
// These two flags are accepted as hints and change nothing in how the file is opened or read.
const DWORD kFlagSequentialScan = 0x08000000;
const DWORD kFlagRandomAccess = 0x10000000;

// Null for a value that is not open and for an object that is not a file, so callers report both
// as ERROR_INVALID_HANDLE. The shared pointer keeps the file object alive if another thread closes
// the handle meanwhile.
std::shared_ptr<FileHandle> FileOf(HANDLE handle) {
  return Machine::Current().handles.Get<FileHandle>(winsim::HandleValue(handle));
}

// The client end of a pipe whose server keeps an instance listening.
HANDLE OpenPipeClient(LPCWSTR fileName, DWORD creationDisposition) {
  // Access and share mode are not passed in, so the creation disposition is the only argument
  // checked for a pipe.
  if (creationDisposition != OPEN_EXISTING) winsim::Unmodeled("CreateFileW of a named pipe other than OPEN_EXISTING");
  auto handle = std::make_shared<winsim::PipeHandle>();
  handle->description = "named pipe " + winsim::NarrowForReport(Machine::Current().files.FullPath(fileName));
  HANDLE opened = winsim::ToHandle<HANDLE>(Machine::Current().handles.Insert(handle));
  SetLastError(ERROR_SUCCESS);
  return opened;
}

}  // namespace

// Works in stages: device names branch off first, then the arguments are checked, the path is
// resolved, and an existing node is tested or a new one linked in. The handle is inserted last, so
// a failed call leaves none open. Within the existing-file branch every refusal comes before the
// first change to the node.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) winsim::Unmodeled("CreateFileW without a name");
  const std::wstring target = winsim::PathForToolCall("CreateFileW", fileName);
  // Consoles and pipes have no node in the file system, so they leave here, before the template,
  // flag and disposition checks that apply to files.
  switch (Machine::Current().files.DeviceOf(Machine::Current().files.FullPath(target))) {
    case FileSystem::Device::kConsole:
      if (winsim::EqualNoCase(fileName, L"CONOUT$")) winsim::Unmodeled("CreateFileW of the console's output by name");
      // "CON" opens the input for any access that is not writing alone.
      return winsim::OpenConsoleInput(creationDisposition);
    case FileSystem::Device::kNamedPipe:
      return OpenPipeClient(fileName, creationDisposition);
    default:
      break;
  }
  if (templateFile) winsim::Unmodeled("CreateFileW with a template file");
  // Only the high word is tested here; low-word bits outside kSettableAttributes are dropped later
  // without an error.
  if (flagsAndAttributes & 0xFFFF0000u & ~(kFlagSequentialScan | kFlagRandomAccess))
    winsim::Unmodeled("CreateFileW flags other than sequential or random access (overlapped, backup semantics...)");
  // The range test relies on the five dispositions being consecutive, from CREATE_NEW (1) to
  // TRUNCATE_EXISTING (5).
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
    return winsim::Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (!*fileName) return winsim::Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);

  Machine& machine = Machine::Current();
  // A missing file is not an error at this point: `node` is then null, while `parent` and `leaf`
  // say where it would be created.
  FileSystem::Resolved where = machine.files.Resolve(target);
  if (where.error) return winsim::Fail(where.error, INVALID_HANDLE_VALUE);
  if (!where.parent) return winsim::Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);  // a drive's root

  // The checks below and those in ReadFile and WriteFile test specific bits such as
  // FILE_WRITE_DATA, so this mapped value is used and stored, not the caller's.
  DWORD access = winsim::MapFileAccess(desiredAccess);
  bool truncates = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
  // Only TRUNCATE_EXISTING demands write access; CREATE_ALWAYS may empty a file through a handle
  // that can only read.
  if (creationDisposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA))
    return winsim::Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  // FILE_ATTRIBUTE_NORMAL (0x80) is outside the mask, so a file created with it ends up with the
  // archive bit alone.
  DWORD given = flagsAndAttributes & kSettableAttributes;

  std::shared_ptr<FileSystem::Node> node = where.node;
  bool existed = node != nullptr;
  if (existed) {
    if (creationDisposition == CREATE_NEW) return winsim::Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
    // A folder opens only with backup semantics, which is not modelled.
    if (node->directory) return winsim::Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // `truncates` is tested besides the access because CREATE_ALWAYS with read access would
    // otherwise empty a read-only file.
    if ((node->attributes & FILE_ATTRIBUTE_READONLY) && ((access & kDataWrite) || truncates))
      return winsim::Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // Overwriting a hidden or system file must restate those attributes.
    if (creationDisposition == CREATE_ALWAYS &&
        (node->attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~given))
      return winsim::Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // Emptying a file counts as writing for the sharing check, even if the caller asked only to
    // read.
    DWORD checked = truncates ? (access | FILE_WRITE_DATA) : access;
    if (!winsim::SharingAllows(machine.handles, *node, checked, shareMode))
      return winsim::Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    // The node is kept and only its contents go, so handles already open on it see the empty file,
    // with their own positions unchanged.
    if (truncates) node->bytes.clear();
    // CREATE_ALWAYS replaces the old attributes; TRUNCATE_EXISTING leaves them as they were.
    if (creationDisposition == CREATE_ALWAYS) node->attributes = given | FILE_ATTRIBUTE_ARCHIVE;
  } else {
    if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING)
      return winsim::Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    // The node keeps the name as resolved, while its key in the parent is the folded name, so
    // later lookups must fold too.
    node = std::make_shared<FileSystem::Node>();
    node->name = where.leaf;
    node->parent = where.parent;
    node->attributes = given | FILE_ATTRIBUTE_ARCHIVE;
    where.parent->children[winsim::FoldName(where.leaf)] = node;
  }

  // Access, share mode and position belong to this handle, while the bytes belong to the shared
  // node: two handles on one file move independently but see each other's writes.
  auto handle = std::make_shared<FileHandle>();
  handle->node = node;
  handle->path = where.fullPath;
  handle->description = winsim::DescribeFileHandle(where.fullPath);
  handle->access = access;
  handle->shareMode = shareMode;
  uintptr_t value = machine.handles.Insert(handle);
  // The call succeeds either way; ERROR_ALREADY_EXISTS lets the caller tell an opened or
  // overwritten file from a new one.
  bool reportsExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return winsim::ToHandle<HANDLE>(value);
}

// Writes at the handle's position and moves it on. Missing modelled features throw, while a bad
// handle or lack of access returns FALSE with a count of 0.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (overlapped) winsim::Unmodeled("WriteFile with OVERLAPPED");
  if (!bytesWritten) winsim::Unmodeled("WriteFile without a count of bytes written");
  if (bytesToWrite && !buffer) winsim::Unmodeled("WriteFile without a buffer");
  // The standard handles have fixed values outside the handle table, so FileOf would not find
  // them.
  if (winsim::Console::IsConsoleHandle(file)) return winsim::WriteConsoleHandle(file, buffer, bytesToWrite, bytesWritten);
  *bytesWritten = 0;
  auto handle = FileOf(file);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(handle->access & kDataWrite)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  std::string& bytes = handle->node->bytes;
  // A handle with append access alone always writes at the end.
  if (!(handle->access & FILE_WRITE_DATA)) handle->position = bytes.size();
  // Writing beyond the end fills the gap with zeros: for 3 bytes, position 10 and 2 bytes to
  // write, `end` is 12 and bytes 3 to 9 become zero.
  uint64_t end = handle->position + bytesToWrite;
  if (end > bytes.size()) bytes.resize(static_cast<size_t>(end), '\0');
  // The string already reaches `end`, so this overwrites in place and the length stays. It is
  // skipped for an empty write, whose buffer may be null.
  if (bytesToWrite) bytes.replace(static_cast<size_t>(handle->position), bytesToWrite, static_cast<const char*>(buffer), bytesToWrite);
  handle->position = end;
  *bytesWritten = bytesToWrite;
  return TRUE;
}

// WriteFile stores straight into the node, so there is nothing to flush and only the handle and
// its write access are checked.
BOOL FlushFileBuffers(HANDLE file) {
  if (winsim::Console::IsConsoleHandle(file)) winsim::Unmodeled("FlushFileBuffers on a console handle");
  auto handle = FileOf(file);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(handle->access & kDataWrite)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (overlapped) winsim::Unmodeled("ReadFile with OVERLAPPED");
  if (!bytesRead) winsim::Unmodeled("ReadFile without a count of bytes read");
  if (winsim::Console::IsConsoleHandle(file)) winsim::Unmodeled("ReadFile on a console handle");
  // A read that would block for ever is turned into a failure here, so a test stops instead of
  // hanging.
  if (Machine::Current().handles.Get<winsim::PipeHandle>(winsim::HandleValue(file)))
    winsim::Unmodeled("ReadFile on a named pipe whose server never answers: it waits for ever");
  *bytesRead = 0;
  auto handle = FileOf(file);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(handle->access & FILE_READ_DATA)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  const std::string& bytes = handle->node->bytes;
  // SetFilePointer may leave the position past the end, where the unsigned subtraction would wrap;
  // 5 bytes at position 8 give 0 available.
  uint64_t available = handle->position < bytes.size() ? bytes.size() - handle->position : 0;
  // With 10 bytes, position 7 and 8 requested, 3 are read. At the end of the file the count is 0
  // and the call still returns TRUE.
  DWORD count = available < bytesToRead ? static_cast<DWORD>(available) : bytesToRead;
  if (count) bytes.copy(static_cast<char*>(buffer), count, static_cast<size_t>(handle->position));
  handle->position += count;
  *bytesRead = count;
  return TRUE;
}

// Needs no particular access right, only an open file handle.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  auto handle = FileOf(file);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  uint64_t size = handle->node->bytes.size();
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  // A size whose low word is all ones is told apart by a zero last error.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

// Moves only the handle's position. A target past the end is accepted and does not grow the file;
// a later write does.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  auto handle = FileOf(file);
  if (!handle) return winsim::Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  // With a high word the low half is taken as unsigned, so it is not sign-extended: distance -1
  // with high 0 means 4294967295, and with high -1 it means -1. Without a high word, distance is a
  // plain signed 32-bit move.
  int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                     static_cast<uint32_t>(distance))
                              : distance;
  int64_t base;
  switch (moveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = static_cast<int64_t>(handle->position); break;
    case FILE_END: base = static_cast<int64_t>(handle->node->bytes.size()); break;
    default: return winsim::Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  int64_t target = base + move;
  // Tested before the position is stored, so a refused move leaves the handle where it was: from
  // position 4, a move of -5 fails.
  if (target < 0) return winsim::Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  // 0xFFFFFFFE is the largest result the low word can give alone, since 0xFFFFFFFF is
  // INVALID_SET_FILE_POINTER.
  if (!distanceHigh && target > 0xFFFFFFFELL) winsim::Unmodeled("SetFilePointer past 4 GiB without a high word");
  handle->position = static_cast<uint64_t>(target);
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // With a high word, a valid target such as 0x1FFFFFFFF has the failure value as its low word;
  // the zero last error marks it as success.
  if (static_cast<DWORD>(target) == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return static_cast<DWORD>(target);
}

DWORD GetFileType(HANDLE file) {
  Machine& machine = Machine::Current();
  // Must come before the table lookup, which does not hold these fixed values.
  if (winsim::Console::IsConsoleHandle(file)) {
    // The standard handles are the console's while one is attached.
    if (!machine.console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
    SetLastError(ERROR_SUCCESS);
    return FILE_TYPE_CHAR;
  }
  // Find is used instead of Get because the answer depends on which kind of object it is.
  auto object = machine.handles.Find(winsim::HandleValue(file));
  if (!object) return winsim::Fail(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
  DWORD type = FILE_TYPE_UNKNOWN;
  if (std::dynamic_pointer_cast<FileHandle>(object)) type = FILE_TYPE_DISK;
  else if (std::dynamic_pointer_cast<winsim::PipeHandle>(object)) type = FILE_TYPE_PIPE;
  else if (std::dynamic_pointer_cast<winsim::ConsoleInputHandle>(object)) type = FILE_TYPE_CHAR;
  else winsim::Unmodeled(std::string("GetFileType of a ") + object->Kind() + " handle");
  // Clearing the last error keeps an earlier call's failure from being read as this one's.
  SetLastError(ERROR_SUCCESS);
  return type;
}
