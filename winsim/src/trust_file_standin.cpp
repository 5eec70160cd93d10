// Stand-in for the file system model, only as much as the trust store
// needs (whole files by path, read-only opens). Delete this file when the
// file system model lands: it defines the same functions.
#include <map>

#include "winsim/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

struct StandInFiles {
  std::map<std::wstring, std::string> bytes;  // by folded full path
};
const int kFilesSlot = 0;

StandInFiles& Files() { return Machine::Current().ProcessSlot<StandInFiles>(&kFilesSlot); }

std::wstring Fold(std::wstring path) {
  for (auto& unit : path) {
    if (unit >= L'A' && unit <= L'Z') unit += L'a' - L'A';
    if (unit == L'/') unit = L'\\';
  }
  return path;
}

struct StandInFileHandle : KernelObject {
  std::wstring path;
  const char* Kind() const override { return "file"; }
};

}  // namespace

std::wstring FileSystem::FullPath(const std::wstring& path) const {
  std::wstring full = path.size() > 1 && path[1] == L':' ? path : L"C:\\work\\" + path;
  for (auto& unit : full)
    if (unit == L'/') unit = L'\\';
  return full;
}

void FileSystem::PutFile(const std::wstring& path, const std::string& bytes, uint32_t) {
  Files().bytes[Fold(FullPath(path))] = bytes;
}

bool FileSystem::Exists(const std::wstring& path) const { return Files().bytes.count(Fold(FullPath(path))) != 0; }

bool FileSystem::IsDirectory(const std::wstring&) const { return false; }

bool FileSystem::ReadBytes(const std::wstring& path, std::string& bytes) const {
  auto& files = Files().bytes;
  auto it = files.find(Fold(FullPath(path)));
  if (it == files.end()) return false;
  bytes = it->second;
  return true;
}

bool FilePathOfHandle(const void* handle, std::wstring& path) {
  auto file = Machine::Current().handles.Get<StandInFileHandle>(HandleValue(handle));
  if (!file) return false;
  path = file->path;
  return true;
}

}  // namespace winsim

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD, HANDLE templateFile) {
  if (desiredAccess != GENERIC_READ || creationDisposition != OPEN_EXISTING || security || templateFile)
    winsim::Unmodeled("CreateFileW beyond opening a file for reading (file system stand-in)");
  auto& machine = winsim::Machine::Current();
  if (!fileName || !machine.files.Exists(fileName)) return winsim::Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  auto file = std::make_shared<winsim::StandInFileHandle>();
  file->path = machine.files.FullPath(fileName);
  return winsim::ToHandle(machine.handles.Insert(file));
}
