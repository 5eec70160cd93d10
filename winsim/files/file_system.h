// Simulated volumes, directories and files, with the control API that tests
// and the other parts of winsim use. Paths are Windows paths: drive letters,
// backslashes (forward slashes accepted), case-insensitive, relative ones
// resolved against the current directory.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "winsim/core/handle_table.h"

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
  // The names in a directory, in the case they were created with, sorted
  // without regard to case; empty when it is no directory.
  std::vector<std::wstring> List(const std::wstring& path) const;
  // Gives the last component of an existing file or folder a short (8.3)
  // name, as FAT and NTFS volumes keep one: "C:\\Program Files" and "PROGRA~1".
  void SetShortName(const std::wstring& path, const std::wstring& shortName);
  // `path` (absolute) with every component that is a short name replaced by
  // its long one; empty when a component names nothing.
  std::wstring LongPath(const std::wstring& path) const;

  // Devices that paths name besides files. The console's names ("CON",
  // "CONIN$", "CONOUT$", bare or behind "\\.\") are always there; a named
  // pipe ("\\.\pipe\<name>") is there once a test adds it, served by a
  // process that never answers: it opens, and anything that reads it (a
  // file read, a signature check) would wait for ever, which the simulation
  // reports as an UnmodeledCall. So does reading the console device while a
  // console is attached; without one it is not there at all.
  void AddNamedPipe(const std::wstring& path);
  enum class Device { kNone, kConsole, kNamedPipe, kMissingPipe };
  // By the full form of a path (FullPath gives "\\.\CON" for a bare "CON").
  Device DeviceOf(const std::wstring& fullPath) const;

  // Implementation state, used by the file functions.
  struct Node;
  Node* Lookup(const std::wstring& fullPath) const;
  Node* Root() const { return root_.get(); }

  // Where a path leads: its full form, the directory that would hold it and
  // the node itself when it exists. `error` is 0, or 3 (ERROR_PATH_NOT_FOUND)
  // when a folder on the way is missing or is a file.
  struct Resolved {
    std::wstring fullPath;
    Node* parent = nullptr;
    std::wstring leaf;
    std::shared_ptr<Node> node;
    uint32_t error = 0;
  };
  Resolved Resolve(const std::wstring& path) const;

 private:
  Node* MakeDirectories(const std::wstring& fullPath);
  std::unique_ptr<Node> root_;
  std::wstring currentDirectory_;
  std::set<std::wstring> pipes_;  // folded full paths
  // Folded "<full path of the folder>\\<short name>" to the long name.
  std::map<std::wstring, std::wstring> shortNames_;
};

// Folds A-Z for the case-insensitive names of the file system.
std::wstring FoldName(const std::wstring& name);

struct FileSystem::Node {
  std::wstring name;  // as first written
  bool directory = false;
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits; DIRECTORY for folders
  std::string bytes;
  Node* parent = nullptr;
  std::map<std::wstring, std::shared_ptr<Node>> children;  // by folded name
  struct Hold {
    uint32_t access;
    uint32_t shareMode;
  };
  std::vector<Hold> holds;  // opens by other processes (HoldOpen)

  std::shared_ptr<Node> Child(const std::wstring& childName) const;
};

// What a handle from CreateFileW names.
struct FileHandle : KernelObject {
  std::shared_ptr<FileSystem::Node> node;
  std::wstring path;         // full path as opened
  std::string description;   // "file C:\\work\\x.txt", for leak reports
  uint32_t access = 0;       // generic rights mapped to file rights
  uint32_t shareMode = 0;
  uint64_t position = 0;
  const char* Kind() const override { return description.c_str(); }
};

// What a handle from CreateFileW names for a named pipe: the client end.
struct PipeHandle : KernelObject {
  std::string description;  // "named pipe \\.\pipe\x", for leak reports
  const char* Kind() const override { return description.c_str(); }
};

// Windows' mapping of GENERIC_* rights to file rights.
uint32_t MapFileAccess(uint32_t access);
// Whether an open with `access` and `shareMode` is compatible with every
// other open of `node`: the handles in `handles` and the holds of other processes.
bool SharingAllows(const HandleTable& handles, const FileSystem::Node& node, uint32_t access, uint32_t shareMode);

// "file C:\\work\\x.txt": the leak-report line of a handle to that file.
std::string DescribeFileHandle(const std::wstring& fullPath);

// The full path of the file an open file handle names; false for any other handle.
bool FilePathOfHandle(const void* handle, std::wstring& path);
// The open file a handle names; null for any other handle.
std::shared_ptr<FileHandle> OpenFileOf(const void* handle);

}  // namespace winsim
