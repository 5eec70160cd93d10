// Simulated volumes, directories and files, with the control API that tests
// and the other parts of winsim use. Paths are Windows paths: drive letters,
// backslashes (forward slashes accepted), case-insensitive, relative ones
// resolved against the current directory.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace winsim {

class FileSystem {
 public:
  FileSystem();
  ~FileSystem();
  // FileSystem(): drive C: with C:\Windows\System32; current directory C:\work

  void SetCurrentDirectory(const std::wstring& path);  // created when missing
  const std::wstring& CurrentDirectory() const { return currentDirectory_; }
  // Absolute, normalised form of `path` ("." and ".." folded, backslashes).
  std::wstring FullPath(const std::wstring& path) const;

  void CreateDirectories(const std::wstring& path);
  // Creates or replaces a file (parents created); attributes as Windows' FILE_ATTRIBUTE_*.
  void PutFile(const std::wstring& path, const std::string& bytes, uint32_t attributes = 0x20);
  void PutFile(const std::wstring& path, const std::wstring& utf16Text);  // stored UTF-16LE with BOM
  bool Exists(const std::wstring& path) const;
  bool IsDirectory(const std::wstring& path) const;
  // False when there is no such file (or it is a directory).
  bool ReadBytes(const std::wstring& path, std::string& bytes) const;
  // The file's bytes; a test failure (UnmodeledCall) when it does not exist.
  std::string Contents(const std::wstring& path) const;
  void SetAttributes(const std::wstring& path, uint32_t attributes);
  uint32_t Attributes(const std::wstring& path) const;  // 0xFFFFFFFF when missing
  void Remove(const std::wstring& path);
  // Another process holds the file open with this access and share mode until Release.
  void HoldOpen(const std::wstring& path, uint32_t access, uint32_t shareMode);
  void ReleaseHolds(const std::wstring& path);

  // Implementation state, used by the file API in winsim/src.
  struct Node;
  Node* Lookup(const std::wstring& fullPath) const;
  Node* Root() const { return root_.get(); }

 private:
  std::unique_ptr<Node> root_;
  std::wstring currentDirectory_;
};

// The full path of the file an open file handle names; false for any other handle.
bool FilePathOfHandle(const void* handle, std::wstring& path);

}  // namespace winsim
