// The file system model: path resolution, nodes and the control API.
#include <algorithm>
#include "winsim/core/text.h"

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/file_system.h"

namespace winsim {

namespace {

const uint32_t kDirectoryAttribute = 0x10;
const uint32_t kReadAccess = 0x0001 | 0x0020;   // FILE_READ_DATA, FILE_EXECUTE
const uint32_t kWriteAccess = 0x0002 | 0x0004;  // FILE_WRITE_DATA, FILE_APPEND_DATA
const uint32_t kDeleteAccess = 0x00010000;

std::vector<std::wstring> SplitComponents(const std::wstring& rest) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (size_t k = 0; k <= rest.size(); ++k) {
    if (k == rest.size() || rest[k] == L'\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += rest[k];
    }
  }
  return parts;
}

// "C:\" and below: the only paths that name simulated files.
bool IsDrivePath(const std::wstring& fullPath) {
  // Only a capital letter passes, so the path must come from FullPath, which raises it. A bare C:
  // passes too, because PutFile cuts C:\x.txt down to that.
  return fullPath.size() >= 2 && fullPath[0] >= L'A' && fullPath[0] <= L'Z' && fullPath[1] == L':' &&
         (fullPath.size() == 2 || fullPath[2] == L'\\');
}

// "C:\a\b" -> {"C:", "a", "b"}; the path must be a full one.
std::vector<std::wstring> FullComponents(const std::wstring& fullPath) {
  std::vector<std::wstring> parts = SplitComponents(fullPath.substr(2));
  // The drive is a component like the others, since drives are the children of root_.
  parts.insert(parts.begin(), fullPath.substr(0, 2));
  return parts;
}

// The share bits 1, 2 and 4 stand for reading, writing and deleting. This tests one direction
// only; SharingAllows calls it both ways.
bool Conflicts(uint32_t access, uint32_t otherShare) {
  return ((access & kReadAccess) && !(otherShare & 1)) || ((access & kWriteAccess) && !(otherShare & 2)) ||
         ((access & kDeleteAccess) && !(otherShare & 4));
}

bool TakesPartInSharing(uint32_t access) { return (access & (kReadAccess | kWriteAccess | kDeleteAccess)) != 0; }

}  // namespace

std::wstring FoldName(const std::wstring& name) { return Folded(name); }

std::shared_ptr<FileSystem::Node> FileSystem::Node::Child(const std::wstring& childName) const {
  // Keys are folded names, so code that adds or erases an entry must use FoldName as well, or this
  // lookup misses it.
  auto it = children.find(FoldName(childName));
  return it == children.end() ? nullptr : it->second;
}

// root_ is a nameless folder above the drives. Both paths here carry a drive and a backslash,
// because FullPath cannot lean on currentDirectory_ before the second call has set it.
FileSystem::FileSystem() : root_(new Node) {
  root_->directory = true;
  root_->attributes = kDirectoryAttribute;
  CreateDirectories(L"C:\\Windows\\System32");
  SetCurrentDirectory(L"C:\\work");
}

FileSystem::~FileSystem() {}

std::wstring FileSystem::FullPath(const std::wstring& path) const {
  std::wstring p = path;
  std::replace(p.begin(), p.end(), L'/', L'\\');
  // The console's names lead to the device wherever they are used.
  for (const wchar_t* device : {L"CON", L"CONIN$", L"CONOUT$"})
    if (EqualNoCase(p, device)) return std::wstring(L"\\\\.\\") + device;
  // "\\?\C:\x" is the device form of "C:\x", "\\?\UNC\srv\x" that of "\\srv\x".
  if (p.compare(0, 4, L"\\\\?\\") == 0) {
    std::wstring inner = p.substr(4);
    // substr(3) keeps the backslash after UNC, and the one put in front makes the pair that starts
    // a network path.
    if (inner.compare(0, 4, L"UNC\\") == 0) return L"\\" + inner.substr(3);
    return FullPath(inner);
  }
  // A network path: no simulated server answers, so Resolve refuses it.
  if (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\') return p;
  std::wstring drive;
  std::wstring rest;
  if (p.size() >= 2 && p[1] == L':') {
    wchar_t letter = UpperCase(p[0]);
    if (letter < L'A' || letter > L'Z') return p;  // no such drive: Resolve refuses it
    drive = std::wstring(1, letter) + L":";
    rest = p.substr(2);
    if (!rest.empty() && rest[0] != L'\\') {
      // "C:name" is relative to the current directory when that is on C:.
      bool currentDrive = EqualNoCase(drive, currentDirectory_.substr(0, 2));
      // With C:\work current, C:a.txt becomes C:\work\a.txt, but D:a.txt becomes D:\a.txt, as only
      // one current directory is kept.
      rest = (currentDrive ? currentDirectory_.substr(2) : std::wstring()) + L"\\" + rest;
    }
  } else if (!p.empty() && p[0] == L'\\') {
    drive = currentDirectory_.substr(0, 2);
    rest = p;
  } else {
    drive = currentDirectory_.substr(0, 2);
    rest = currentDirectory_.substr(2) + L"\\" + p;
  }
  std::vector<std::wstring> parts;
  for (const auto& part : SplitComponents(rest)) {
    if (part == L".") continue;
    if (part == L"..") {
      // Going up from the drive's root stays there: C:\..\a gives C:\a.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::wstring full = drive;
  // A drive's root is the one drive path that ends in a backslash.
  if (parts.empty()) return full + L"\\";
  for (const auto& part : parts) full += L"\\" + part;
  return full;
}

// Walks from root_ to the folder that would hold the last component. A missing last component is
// no error: node is null, while parent and leaf say where to create it. On an error parent and
// node are both null.
FileSystem::Resolved FileSystem::Resolve(const std::wstring& path) const {
  Resolved out;
  out.fullPath = FullPath(path);
  // This must precede the drive test, since device paths also begin with two backslashes and would
  // otherwise get 53.
  if (DeviceOf(out.fullPath) != Device::kNone) {
    out.error = 2;  // ERROR_FILE_NOT_FOUND: a device is no file of the file system
    return out;
  }
  if (!IsDrivePath(out.fullPath)) {
    out.error = out.fullPath.compare(0, 2, L"\\\\") == 0 ? 53 : 123;  // ERROR_BAD_NETPATH, ERROR_INVALID_NAME
    return out;
  }
  std::vector<std::wstring> parts = FullComponents(out.fullPath);
  Node* directory = root_.get();
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    auto next = directory->Child(parts[k]);
    if (!next || !next->directory) {
      out.error = 3;
      return out;
    }
    directory = next.get();
  }
  out.parent = directory;
  out.leaf = parts.back();
  out.node = directory->Child(out.leaf);
  return out;
}

// The control API reads through here, so a path that would block on a device stops the run instead
// of looking like a missing file.
FileSystem::Node* FileSystem::Lookup(const std::wstring& fullPath) const {
  std::wstring full = FullPath(fullPath);
  switch (DeviceOf(full)) {
    case Device::kNamedPipe:
      // This relies on Unmodeled not returning, as control would otherwise run on into the console
      // case.
      Unmodeled("reading the named pipe " + NarrowForReport(full) + ", whose server never answers: it waits for ever");
    case Device::kConsole:
      if (Machine::Current().console.attached)
        Unmodeled("reading the console device " + NarrowForReport(full) + ": it waits for console input for ever");
      return nullptr;
    default:
      break;
  }
  Resolved where = Resolve(fullPath);
  // Any error from Resolve becomes null. The result is a bare pointer, good only while the tree or
  // a handle still owns the node.
  return where.node.get();
}

FileSystem::Node* FileSystem::MakeDirectories(const std::wstring& fullPath) {
  if (!IsDrivePath(fullPath)) Unmodeled("a folder outside the simulated drives: " + NarrowForReport(fullPath));
  Node* directory = root_.get();
  // The drive comes first, so a new letter makes a new drive: D:\x creates both D: and x.
  for (const auto& part : FullComponents(fullPath)) {
    auto next = directory->Child(part);
    if (!next) {
      next = std::make_shared<Node>();
      next->name = part;
      next->directory = true;
      next->attributes = kDirectoryAttribute;
      // The parent link is a bare pointer; ownership runs downwards through children.
      next->parent = directory;
      directory->children[FoldName(part)] = next;
    }
    if (!next->directory) Unmodeled("a folder where the test placed a file: " + NarrowForReport(fullPath));
    directory = next.get();
  }
  return directory;
}

void FileSystem::SetCurrentDirectory(const std::wstring& path) {
  std::wstring full = FullPath(path);
  MakeDirectories(full);
  // Stored last, so a path that MakeDirectories rejects leaves the current directory as it was.
  currentDirectory_ = full;
}

void FileSystem::CreateDirectories(const std::wstring& path) { MakeDirectories(FullPath(path)); }

void FileSystem::PutFile(const std::wstring& path, const std::string& bytes, uint32_t attributes) {
  std::wstring full = FullPath(path);
  // C:\work\a.txt is cut at index 7 into the folder C:\work and the leaf a.txt.
  size_t cut = full.find_last_of(L'\\');
  Node* directory = MakeDirectories(full.substr(0, cut));
  std::wstring leaf = full.substr(cut + 1);
  auto node = directory->Child(leaf);
  if (node && node->directory) Unmodeled("PutFile over a folder: " + NarrowForReport(full));
  if (!node) {
    node = std::make_shared<Node>();
    node->name = leaf;
    node->parent = directory;
    directory->children[FoldName(leaf)] = node;
  }
  // An existing node is refilled in place, so open handles see the new bytes. Share modes and the
  // read-only bit are not consulted here.
  node->bytes = bytes;
  // The directory bit is removed so that attributes agree with the node's directory flag.
  node->attributes = attributes & ~kDirectoryAttribute;
}

void FileSystem::PutFile(const std::wstring& path, const std::wstring& utf16Text) {
  // The two mark bytes come first, then each unit with its low byte first: "A" is stored as 41 00.
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : utf16Text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  PutFile(path, bytes);
}

bool FileSystem::Exists(const std::wstring& path) const { return Lookup(path) != nullptr; }

bool FileSystem::IsDirectory(const std::wstring& path) const {
  Node* node = Lookup(path);
  return node && node->directory;
}

bool FileSystem::ReadBytes(const std::wstring& path, std::string& bytes) const {
  Node* node = Lookup(path);
  // bytes keeps its old content on this path.
  if (!node || node->directory) return false;
  bytes = node->bytes;
  return true;
}

std::string FileSystem::Contents(const std::wstring& path) const {
  std::string bytes;
  if (!ReadBytes(path, bytes)) Unmodeled("Contents of a missing file: " + NarrowForReport(FullPath(path)));
  return bytes;
}

void FileSystem::SetAttributes(const std::wstring& path, uint32_t attributes) {
  Node* node = Lookup(path);
  if (!node) Unmodeled("SetAttributes of a missing file: " + NarrowForReport(FullPath(path)));
  node->attributes = node->directory ? (attributes | kDirectoryAttribute) : (attributes & ~kDirectoryAttribute);
}

uint32_t FileSystem::Attributes(const std::wstring& path) const {
  Node* node = Lookup(path);
  if (!node) return 0xFFFFFFFFu;
  return node->attributes ? node->attributes : 0x80;  // FILE_ATTRIBUTE_NORMAL
}

void FileSystem::Remove(const std::wstring& path) {
  // Resolve is used because the erase needs the parent and the leaf, which Lookup does not give.
  // Removing a folder takes everything below it along, and share modes are not checked.
  Resolved where = Resolve(path);
  if (!where.node || !where.parent) Unmodeled("Remove of a missing file: " + NarrowForReport(where.fullPath));
  where.parent->children.erase(FoldName(where.leaf));
}

void FileSystem::HoldOpen(const std::wstring& path, uint32_t access, uint32_t shareMode) {
  Node* node = Lookup(path);
  if (!node) Unmodeled("HoldOpen of a missing file: " + NarrowForReport(FullPath(path)));
  // The access is mapped just as CreateFileW maps its own, so SharingAllows compares like with
  // like. Repeated calls add further holds.
  node->holds.push_back({MapFileAccess(access), shareMode});
}

void FileSystem::ReleaseHolds(const std::wstring& path) {
  Node* node = Lookup(path);
  // Drops all holds on the file at once; a missing file is passed over.
  if (node) node->holds.clear();
}

std::vector<std::wstring> FileSystem::List(const std::wstring& path) const {
  std::vector<std::wstring> names;
  Node* node = Lookup(path);
  if (!node || !node->directory) return names;
  // The map's order by folded key gives the sorting, while the names come from the nodes in their
  // written case.
  for (const auto& child : node->children) names.push_back(child.second->name);
  return names;
}

uint32_t MapFileAccess(uint32_t access) {
  const uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                 kGenericAll = 0x10000000u;
  // Specific rights pass through beside the mapped ones: GENERIC_READ with DELETE (0x00010000)
  // gives 0x00130089.
  uint32_t mapped = access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
  if (access & kGenericRead) mapped |= 0x00120089;     // FILE_GENERIC_READ
  if (access & kGenericWrite) mapped |= 0x00120116;    // FILE_GENERIC_WRITE
  if (access & kGenericExecute) mapped |= 0x001200A0;  // FILE_GENERIC_EXECUTE
  if (access & kGenericAll) mapped |= 0x001F01FF;      // FILE_ALL_ACCESS
  return mapped;
}

bool SharingAllows(const HandleTable& handles, const FileSystem::Node& node, uint32_t access, uint32_t shareMode) {
  // Opens for attributes alone neither check nor constrain sharing.
  if (!TakesPartInSharing(access)) return true;
  // Both directions must agree. If another open reads and shares only reading, a new open for
  // writing fails on the first test; if the new open does not share reading, it fails on the
  // second.
  auto compatible = [&](uint32_t otherAccess, uint32_t otherShare) {
    if (!TakesPartInSharing(otherAccess)) return true;
    return !Conflicts(access, otherShare) && !Conflicts(otherAccess, shareMode);
  };
  for (const auto& hold : node.holds)
    if (!compatible(hold.access, hold.shareMode)) return false;
  // Handles are matched by node and not by path, so a renamed file still meets its earlier opens.
  // A caller must ask before it inserts its own handle, which would otherwise be compared with
  // itself.
  for (const auto& handle : handles.All<FileHandle>())
    if (handle->node.get() == &node && !compatible(handle->access, handle->shareMode)) return false;
  return true;
}

std::shared_ptr<FileHandle> OpenFileOf(const void* handle) {
  return Machine::Current().handles.Get<FileHandle>(HandleValue(handle));
}

bool FilePathOfHandle(const void* handle, std::wstring& path) {
  auto file = OpenFileOf(handle);
  if (!file) return false;
  // This is the path at the time of the open; a later move does not change it.
  path = file->path;
  return true;
}

// Used by CreateFileW for the leak report line.
std::string DescribeFileHandle(const std::wstring& fullPath) { return "file " + NarrowForReport(fullPath); }

void FileSystem::AddNamedPipe(const std::wstring& path) {
  std::wstring full = FullPath(path);
  // kMissingPipe means a well-formed pipe name that is not yet known, so adding the same pipe
  // twice stops here too.
  if (DeviceOf(full) != Device::kMissingPipe) Unmodeled("a named pipe outside \\\\.\\pipe\\: " + NarrowForReport(full));
  pipes_.insert(Folded(full));
}

FileSystem::Device FileSystem::DeviceOf(const std::wstring& fullPath) const {
  const std::wstring prefix = L"\\\\.\\";
  // The prefix alone names no device, hence the test on the length.
  if (fullPath.size() <= prefix.size() || fullPath.compare(0, prefix.size(), prefix) != 0) return Device::kNone;
  std::wstring name = fullPath.substr(prefix.size());
  for (const wchar_t* console : {L"CON", L"CONIN$", L"CONOUT$"})
    if (EqualNoCase(name, console)) return Device::kConsole;
  // More than 5 characters means that at least one follows pipe\. The whole path is folded, to
  // match how AddNamedPipe stored it.
  if (name.size() > 5 && EqualNoCase(name.substr(0, 5), L"pipe\\"))
    return pipes_.count(Folded(fullPath)) ? Device::kNamedPipe : Device::kMissingPipe;
  // Another name behind the prefix counts as no device, and Resolve then refuses it with 53.
  return Device::kNone;
}

void FileSystem::SetShortName(const std::wstring& path, const std::wstring& shortName) {
  const std::wstring full = FullPath(path);
  if (!Exists(full) && !IsDirectory(full)) Unmodeled("a short name for a path that does not exist");
  const size_t slash = full.find_last_of(L'\\');
  // For C:\Program Files and PROGRA~1 the key is the folded C:\PROGRA~1 and the value Program
  // Files. The folder part is in long form, since the check above knows no short names, and
  // LongPath builds its keys the same way.
  shortNames_[FoldName(full.substr(0, slash) + L"\\" + shortName)] = full.substr(slash + 1);
}

std::wstring FileSystem::LongPath(const std::wstring& path) const {
  const std::wstring full = FullPath(path);
  std::wstring result = full.substr(0, 2);  // the drive
  for (size_t at = 3; at <= full.size();) {
    size_t end = full.find(L'\\', at);
    if (end == std::wstring::npos) end = full.size();
    const std::wstring component = full.substr(at, end - at);
    auto known = shortNames_.find(FoldName(result + L"\\" + component));
    result += L"\\" + (known != shortNames_.end() ? known->second : component);
    if (!Exists(result) && !IsDirectory(result)) return std::wstring();
    // After the last component end is full.size(), so this steps past it and ends the loop.
    at = end + 1;
  }
  return result;
}

}  // namespace winsim
