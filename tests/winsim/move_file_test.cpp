// MoveFileExW: a rename within the volume, replacing only when asked, and
// refused while another open does not share deletion.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

TEST(MoveFile, RenamesAndReplacesOnlyWhenAsked) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\new.tmp", std::string("new"));
  machine.files.PutFile(L"C:\\work\\old.json", std::string("old"));

  SetLastError(kMarker);
  EXPECT_FALSE(MoveFileExW(L"new.tmp", L"old.json", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  SetLastError(kMarker);
  EXPECT_TRUE(MoveFileExW(L"new.tmp", L"OLD.json", kReplace));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_FALSE(machine.files.Exists(L"C:\\work\\new.tmp"));
  EXPECT_EQ(machine.files.Contents(L"C:\\work\\old.json"), "new");
  // The replaced file keeps its own name's case; the moved one brings its new name.
  EXPECT_EQ(machine.files.List(L"C:\\work"), std::vector<std::wstring>{L"OLD.json"});

  SetLastError(kMarker);
  EXPECT_TRUE(MoveFileExW(L"OLD.json", L"C:\\work\\fresh.json", 0));
  EXPECT_EQ(machine.files.Contents(L"C:\\work\\fresh.json"), "new");
}

TEST(MoveFile, FailuresSetTheErrorsOfWindows) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\a.tmp", std::string("a"));
  machine.files.PutFile(L"C:\\work\\locked.json", std::string("b"), FILE_ATTRIBUTE_READONLY);
  machine.files.CreateDirectories(L"C:\\work\\folder");
  struct {
    const wchar_t* from;
    const wchar_t* to;
    DWORD error;
  } cases[] = {
      {L"missing.tmp", L"x.json", ERROR_FILE_NOT_FOUND},
      {L"nofolder\\a.tmp", L"x.json", ERROR_PATH_NOT_FOUND},
      {L"a.tmp", L"nofolder\\x.json", ERROR_PATH_NOT_FOUND},
      {L"a.tmp", L"locked.json", ERROR_ACCESS_DENIED},
      {L"a.tmp", L"folder", ERROR_ACCESS_DENIED},
      {L"", L"x.json", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(kMarker);
    EXPECT_FALSE(MoveFileExW(c.from, c.to, kReplace)) << testing::PrintToString(std::wstring(c.from));
    EXPECT_EQ(GetLastError(), c.error) << testing::PrintToString(std::wstring(c.to));
  }
  EXPECT_EQ(machine.files.Contents(L"C:\\work\\a.tmp"), "a");
}

TEST(MoveFile, AnOpenThatDoesNotShareDeletionKeepsEitherFileInPlace) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\work\\a.tmp", std::string("a"));
  machine.files.PutFile(L"C:\\work\\b.json", std::string("b"));
  machine.files.HoldOpen(L"C:\\work\\b.json", GENERIC_READ, FILE_SHARE_READ);
  SetLastError(kMarker);
  EXPECT_FALSE(MoveFileExW(L"a.tmp", L"b.json", kReplace));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  HANDLE source = CreateFileW(L"a.tmp", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(source, INVALID_HANDLE_VALUE);
  SetLastError(kMarker);
  EXPECT_FALSE(MoveFileExW(L"a.tmp", L"c.json", kReplace));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(source);
  EXPECT_EQ(machine.files.Contents(L"C:\\work\\b.json"), "b");
}

}  // namespace
