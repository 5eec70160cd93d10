// Paths that name devices rather than files: named pipes and the console.
// Pinned as conformance tests pin them: a marker in the last error before
// each call, then the result and the last error.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kPipe[] = L"\\\\.\\pipe\\karvelon";
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenWithoutAccess(const wchar_t* path) {
  return CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(DevicesTest, GetFileTypeTellsDiskFilesPipesAndConsolesApart) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\Windows\\System32\\real.dll", std::string("MZ"));
  machine.files.AddNamedPipe(kPipe);
  struct Case {
    const wchar_t* path;
    DWORD type;
  } cases[] = {
      {L"C:\\Windows\\System32\\real.dll", FILE_TYPE_DISK},
      {L"\\\\.\\PIPE\\Karvelon", FILE_TYPE_PIPE},
      {L"CON", FILE_TYPE_CHAR},
      {L"conin$", FILE_TYPE_CHAR},
      {L"\\\\.\\CON", FILE_TYPE_CHAR},
  };
  for (const Case& c : cases) {
    SetLastError(kMarker);
    HANDLE handle = OpenWithoutAccess(c.path);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    SetLastError(kMarker);
    EXPECT_EQ(GetFileType(handle), c.type);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseHandle(handle));
    SetLastError(kMarker);
    EXPECT_EQ(GetFileType(handle), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  SetLastError(kMarker);
  EXPECT_EQ(GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)), static_cast<DWORD>(FILE_TYPE_CHAR));
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(DevicesTest, APipeWhoseServerNeverAnswersOpensButEveryReadWaitsForEver) {
  winsim::Machine machine;
  machine.files.AddNamedPipe(kPipe);
  SetLastError(kMarker);
  EXPECT_EQ(OpenWithoutAccess(L"\\\\.\\pipe\\nobody"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE pipe = CreateFileW(kPipe, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{"named pipe \\\\.\\pipe\\karvelon"});
  char byte = 0;
  DWORD read = 0;
  EXPECT_THROW(ReadFile(pipe, &byte, 1, &read, nullptr), winsim::UnmodeledCall);
  CloseHandle(pipe);

  // The signature checks read the file they are given: so they would wait too.
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = kPipe;
  WINTRUST_DATA data = {};
  data.cbStruct = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_AUTO_CACHE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  EXPECT_THROW(WinVerifyTrust(nullptr, &action, &data), winsim::UnmodeledCall);
}

TEST(DevicesTest, TheConsoleDeviceWaitsForInputWhileAConsoleIsAttachedAndIsAbsentWithout) {
  winsim::Machine machine;
  std::string bytes;
  EXPECT_THROW(machine.files.ReadBytes(L"CON", bytes), winsim::UnmodeledCall);
  EXPECT_THROW(machine.files.ReadBytes(L"\\\\.\\CONIN$", bytes), winsim::UnmodeledCall);
  // A file of that name in a folder is no device.
  machine.files.PutFile(L"C:\\work\\CON.txt", std::string("text"));
  EXPECT_TRUE(machine.files.ReadBytes(L"C:\\work\\CON.txt", bytes));

  ASSERT_TRUE(FreeConsole());
  SetLastError(kMarker);
  EXPECT_EQ(OpenWithoutAccess(L"CON"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(machine.files.ReadBytes(L"CON", bytes));
  SetLastError(kMarker);
  EXPECT_EQ(GetFileType(GetStdHandle(STD_INPUT_HANDLE)), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
