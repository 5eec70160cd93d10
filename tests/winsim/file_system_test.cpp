// Files and folders: paths, dispositions, sharing, attributes, the current directory.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

HANDLE Open(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(name, access, share, nullptr, disposition, attributes, nullptr);
}

std::string ReadAll(HANDLE file) {
  char buffer[256];
  DWORD read = 0;
  std::string out;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) out.append(buffer, read);
  return out;
}

TEST(FileSystem, FullPathFoldsDotsSlashesAndRelativeNames) {
  winsim::Machine machine;
  machine.files.SetCurrentDirectory(L"C:\\work\\sub");
  struct {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"x.txt", L"C:\\work\\sub\\x.txt"},
      {L".\\Configuration.ini", L"C:\\work\\sub\\Configuration.ini"},
      {L"..\\x", L"C:\\work\\x"},
      {L"a/b\\..\\c", L"C:\\work\\sub\\a\\c"},
      {L"\\Windows", L"C:\\Windows"},
      {L"c:/Windows//System32/", L"C:\\Windows\\System32"},
      {L"C:x.txt", L"C:\\work\\sub\\x.txt"},
      {L"d:x.txt", L"D:\\x.txt"},
      {L"\\\\?\\C:\\Windows\\x.dll", L"C:\\Windows\\x.dll"},
      {L"\\\\?\\UNC\\srv\\share\\x.dll", L"\\\\srv\\share\\x.dll"},
      {L"C:\\..\\..", L"C:\\"},
      {L".", L"C:\\work\\sub"},
  };
  for (const auto& c : cases) EXPECT_EQ(machine.files.FullPath(c.path), c.expected) << c.path;
}

TEST(FileSystem, NamesIgnoreCaseAndKeepTheirWrittenCase) {
  winsim::Machine machine;
  SetLastError(kMarker);
  HANDLE file = Open(L"MixedCase.Log", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(machine.files.Contents(L"c:\\WORK\\mixedcase.log"), "abc");
  EXPECT_EQ(machine.files.List(L"C:\\work"), std::vector<std::wstring>{L"MixedCase.Log"});
}

TEST(FileSystem, DispositionsOnExistingAndMissingFiles) {
  struct {
    const char* what;
    bool exists;
    DWORD disposition;
    bool opens;
    DWORD error;
    const char* contentAfter;  // nullptr: no file afterwards
  } cases[] = {
      {"CREATE_NEW, missing", false, CREATE_NEW, true, 0, ""},
      {"CREATE_NEW, existing", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"CREATE_ALWAYS, missing", false, CREATE_ALWAYS, true, 0, ""},
      {"CREATE_ALWAYS, existing", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"OPEN_EXISTING, missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"OPEN_EXISTING, existing", true, OPEN_EXISTING, true, 0, "old"},
      {"OPEN_ALWAYS, missing", false, OPEN_ALWAYS, true, 0, ""},
      {"OPEN_ALWAYS, existing", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"TRUNCATE_EXISTING, missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"TRUNCATE_EXISTING, existing", true, TRUNCATE_EXISTING, true, 0, ""},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    if (c.exists) machine.files.PutFile(L"C:\\work\\f.txt", "old");
    SetLastError(kMarker);
    HANDLE file = Open(L"f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    std::string bytes;
    EXPECT_EQ(machine.files.ReadBytes(L"C:\\work\\f.txt", bytes), c.contentAfter != nullptr) << c.what;
    if (c.contentAfter) {
      EXPECT_EQ(bytes, c.contentAfter) << c.what;
    }
    EXPECT_EQ(machine.handles.OpenCount(), 0u) << c.what;
  }
}

TEST(FileSystem, OpenFailuresSetWindowsErrors) {
  winsim::Machine machine;
  machine.files.CreateDirectories(L"C:\\work\\Folder");
  machine.files.PutFile(L"C:\\work\\ro.txt", "r", FILE_ATTRIBUTE_READONLY);
  machine.files.PutFile(L"C:\\work\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
  struct {
    const wchar_t* name;
    DWORD access;
    DWORD disposition;
    DWORD attributes;
    DWORD error;
  } cases[] = {
      {L"missing\\f.txt", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, ERROR_PATH_NOT_FOUND},
      {L"ro.txt\\f.txt", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_PATH_NOT_FOUND},
      {L"Folder", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, ERROR_ACCESS_DENIED},
      {L"Folder", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_ACCESS_DENIED},
      {L"ro.txt", GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_ACCESS_DENIED},
      {L"hidden.txt", GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, ERROR_ACCESS_DENIED},
      {L"f.txt", GENERIC_READ, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_INVALID_PARAMETER},
      {L"", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_PATH_NOT_FOUND},
      // No simulated server answers a network path; "1:" is no drive.
      {L"\\\\srv\\share\\x.dll", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 53},
      {L"\\\\?\\UNC\\srv\\share\\x.dll", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 53},
      {L"1:\\x.dll", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SetLastError(kMarker);
    EXPECT_EQ(Open(c.name, c.access, 0, c.disposition, c.attributes), INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // Restating the hidden attribute lets CREATE_ALWAYS replace the file.
  HANDLE file = Open(L"hidden.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(machine.files.Attributes(L"hidden.txt"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(machine.handles.OpenCount(), 0u);
}

TEST(FileSystem, ShareModesAreCheckedBothWays) {
  const DWORD kReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
  struct {
    const char* what;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {"reader sharing read, second reader", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {"reader sharing nothing", GENERIC_READ, 0, GENERIC_READ, kReadWrite, false},
      {"second does not share the first's read", GENERIC_READ, kReadWrite, GENERIC_READ, FILE_SHARE_WRITE, false},
      {"writer sharing read, second writer", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_WRITE, kReadWrite, false},
      {"both share read and write", GENERIC_WRITE, kReadWrite, GENERIC_WRITE, kReadWrite, true},
      {"FILE_GENERIC_READ against a writer sharing read", GENERIC_WRITE, FILE_SHARE_READ, FILE_GENERIC_READ,
       kReadWrite, true},
      {"attribute access ignores sharing", GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
      {"delete needs FILE_SHARE_DELETE", GENERIC_READ, kReadWrite, DELETE, kReadWrite, false},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    machine.files.PutFile(L"C:\\work\\f.txt", "x");
    HANDLE first = Open(L"f.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.what;
    SetLastError(kMarker);
    HANDLE second = Open(L"F.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.what;
    EXPECT_EQ(GetLastError(), c.secondOpens ? 0u : DWORD(ERROR_SHARING_VIOLATION)) << c.what;
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
    // Once the first handle is closed, the second open goes through.
    HANDLE again = Open(L"f.txt", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << c.what;
    CloseHandle(again);
  }
}

TEST(FileSystem, HoldsOfOtherProcessesBlockOpensAndDeletion) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\Windows\\System32\\locked.dll", "MZ");
  machine.files.HoldOpen(L"C:\\Windows\\System32\\locked.dll", GENERIC_READ, 0);
  SetLastError(kMarker);
  EXPECT_EQ(Open(L"C:\\Windows\\System32\\locked.dll", FILE_GENERIC_READ,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  SetLastError(kMarker);
  EXPECT_FALSE(DeleteFileW(L"C:\\Windows\\System32\\locked.dll"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  // Attributes can still be read.
  EXPECT_EQ(GetFileAttributesW(L"C:\\Windows\\System32\\locked.dll"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  machine.files.ReleaseHolds(L"C:\\Windows\\System32\\locked.dll");
  HANDLE file = Open(L"C:\\Windows\\System32\\locked.dll", FILE_GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(file), "MZ");
  CloseHandle(file);
}

TEST(FileSystem, ReadWriteSizeAndPointer) {
  winsim::Machine machine;
  HANDLE file = Open(L"data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
  DWORD high = kMarker;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(WriteFile(file, "ab", 2, &count, nullptr));
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  char buffer[8] = {};
  EXPECT_TRUE(ReadFile(file, buffer, 8, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "789");
  // At the end a read succeeds with no bytes.
  count = kMarker;
  EXPECT_TRUE(ReadFile(file, buffer, 8, &count, nullptr));
  EXPECT_EQ(count, 0u);
  SetLastError(kMarker);
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(SetFilePointer(file, 12, nullptr, FILE_BEGIN), 12u);
  EXPECT_TRUE(WriteFile(file, "!", 1, &count, nullptr));
  CloseHandle(file);
  EXPECT_EQ(machine.files.Contents(L"data.bin"), std::string("0123ab6789\0\0!", 13));
}

TEST(FileSystem, HandleRightsAndHandleValidity) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\f.txt", "abc");
  HANDLE reader = Open(L"f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  DWORD count = kMarker;
  SetLastError(kMarker);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(count, 0u);
  CloseHandle(reader);
  HANDLE writer = Open(L"f.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  char buffer[4];
  SetLastError(kMarker);
  EXPECT_FALSE(ReadFile(writer, buffer, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(writer);
  SetLastError(kMarker);
  EXPECT_FALSE(WriteFile(writer, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  SetLastError(kMarker);
  EXPECT_EQ(GetFileSize(writer, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(FileSystem, OpenHandlesAreReportedByFile) {
  winsim::Machine machine;
  CreateDirectoryW(L"ZelvaneLog", nullptr);
  HANDLE file = Open(L"ZelvaneLog\\Debug.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"file C:\\work\\ZelvaneLog\\Debug.log"});
  std::wstring path;
  EXPECT_TRUE(winsim::FilePathOfHandle(file, path));
  EXPECT_EQ(path, L"C:\\work\\ZelvaneLog\\Debug.log");
  EXPECT_FALSE(winsim::FilePathOfHandle(GetStdHandle(STD_OUTPUT_HANDLE), path));
  CloseHandle(file);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(FileSystem, DirectoriesAttributesAndDeletion) {
  winsim::Machine machine;
  SetLastError(kMarker);
  EXPECT_TRUE(CreateDirectoryW(L"ZelvaneLog", nullptr));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_TRUE(machine.files.IsDirectory(L"C:\\work\\zelvanelog"));
  EXPECT_EQ(GetFileAttributesW(L"ZelvaneLog"), DWORD(FILE_ATTRIBUTE_DIRECTORY));

  struct {
    const wchar_t* name;
    DWORD error;
  } createFailures[] = {
      {L"zelvanelog", ERROR_ALREADY_EXISTS},
      {L"C:\\Windows", ERROR_ALREADY_EXISTS},
      {L"no\\such", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : createFailures) {
    SetLastError(kMarker);
    EXPECT_FALSE(CreateDirectoryW(c.name, nullptr)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }

  HANDLE file = Open(L"ZelvaneLog\\a.txt", GENERIC_WRITE, 0, CREATE_NEW);
  CloseHandle(file);
  EXPECT_EQ(GetFileAttributesW(L"ZelvaneLog\\a.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(SetFileAttributesW(L"ZelvaneLog\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(machine.files.Attributes(L"ZelvaneLog\\a.txt"), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  SetLastError(kMarker);
  EXPECT_FALSE(DeleteFileW(L"ZelvaneLog\\a.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(SetFileAttributesW(L"ZelvaneLog\\a.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(L"ZelvaneLog\\a.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(L"ZelvaneLog\\A.TXT"));
  EXPECT_FALSE(machine.files.Exists(L"ZelvaneLog\\a.txt"));

  struct {
    const wchar_t* name;
    DWORD error;
  } missing[] = {{L"ZelvaneLog\\a.txt", ERROR_FILE_NOT_FOUND}, {L"nowhere\\a.txt", ERROR_PATH_NOT_FOUND}};
  for (const auto& c : missing) {
    SetLastError(kMarker);
    EXPECT_EQ(GetFileAttributesW(c.name), INVALID_FILE_ATTRIBUTES) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    SetLastError(kMarker);
    EXPECT_FALSE(SetFileAttributesW(c.name, FILE_ATTRIBUTE_HIDDEN)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    SetLastError(kMarker);
    EXPECT_FALSE(DeleteFileW(c.name)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  SetLastError(kMarker);
  EXPECT_FALSE(DeleteFileW(L"ZelvaneLog"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(FileSystem, CurrentDirectory) {
  winsim::Machine machine;
  wchar_t buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), 7u);
  EXPECT_EQ(std::wstring(buffer), L"C:\\work");
  // Too small: the size needed, with the terminator, and the buffer untouched.
  buffer[0] = L'#';
  EXPECT_EQ(GetCurrentDirectoryW(7, buffer), 8u);
  EXPECT_EQ(buffer[0], L'#');

  machine.files.PutFile(L"C:\\work\\file.txt", "x");
  struct {
    const wchar_t* name;
    DWORD error;
  } failures[] = {
      {L"C:\\nothere", ERROR_FILE_NOT_FOUND},
      {L"C:\\nothere\\deeper", ERROR_PATH_NOT_FOUND},
      {L"file.txt", ERROR_DIRECTORY},
  };
  for (const auto& c : failures) {
    SetLastError(kMarker);
    EXPECT_FALSE(SetCurrentDirectoryW(c.name)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(machine.files.CurrentDirectory(), L"C:\\work");
  EXPECT_TRUE(SetCurrentDirectoryW(L"..\\windows\\system32"));
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), 19u);
  // The current directory keeps the case it was given, not the folders' own.
  EXPECT_EQ(std::wstring(buffer), L"C:\\windows\\system32");
  EXPECT_TRUE(machine.files.Exists(L"..\\..\\work\\file.txt"));
}

TEST(FileSystem, UnmodeledArgumentsFailLoudly) {
  winsim::Machine machine;
  EXPECT_THROW(Open(L"f.txt", GENERIC_READ, 0, OPEN_ALWAYS, 0x40000000 /* overlapped */), winsim::UnmodeledCall);
  EXPECT_THROW(machine.files.Contents(L"missing.txt"), winsim::UnmodeledCall);
}

}  // namespace
