// The simulated 64-bit Windows that the WOW64 service tests run on: which
// file a system-folder path reaches from the 32-bit tool, the switch that
// turns that off for one thread, and what the trust calls judge then.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace {

// Put in the last error before a call, so a check afterwards can tell a call that set an error
// from one that left it alone.
const DWORD kMarker = 0xdeadbeef;
// A non-null value preset in the out parameter: finding it again after a refused disable shows
// that nothing was written there.
PVOID const kUntouched = reinterpret_cast<PVOID>(uintptr_t{0x5a5a});

// The bytes of the file CreateFileW reaches for `path`, or "missing".
std::string Reached(const std::wstring& path) {
  // Opens through the Win32 call, not machine.files, because redirection acts on the calling
  // thread's CreateFileW.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "missing";
  char bytes[16] = {};
  DWORD read = 0;
  ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(file);
  // Cut at the count read, so an empty file gives "" and stays distinct from "missing". The buffer
  // holds 16 bytes; the longest content here, "64hosts", has 7.
  return std::string(bytes, read);
}

std::wstring SystemDirectory() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

class Wow64Machine : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* folder : {L"System32", L"SysWOW64"}) {
      std::wstring base = std::wstring(L"C:\\Windows\\") + folder;
      // The fourth letter tells the folders apart: 't' in System32, 'W' in SysWOW64. System32
      // therefore holds "64" and SysWOW64 "32", and the bytes read name the folder that was
      // reached.
      std::string bits = folder[3] == L't' ? "64" : "32";
      machine.files.PutFile(base + L"\\a.dll", bits);
      machine.files.PutFile(base + L"\\CatRoot\\{F750E6C3}\\x.cat", bits + "cat");
      machine.files.PutFile(base + L"\\drivers\\etc\\hosts", bits + "hosts");
    }
    // A sibling whose name only begins with System32. A redirection that compared prefixes without
    // ending at a separator would miss this file.
    machine.files.PutFile(L"C:\\Windows\\System32x\\a.dll", "x");
  }
  // Runs after each test body, so a handle that a test leaves open fails that test.
  void TearDown() override { EXPECT_TRUE(machine.OpenResources().empty()); }
  winsim::Machine machine;
};

TEST_F(Wow64Machine, SystemFolderPathsReachSysWOW64UnlessRedirectionIsOff) {
  struct {
    std::wstring path;
    const char* redirected;  // what a WOW64 thread with redirection on reaches
    const char* own;         // with it off, and on 32-bit Windows
  } cases[] = {
      {L"C:\\Windows\\System32\\a.dll", "32", "64"},
      {L"c:\\WINDOWS\\system32\\A.DLL", "32", "64"},
      {SystemDirectory() + L"\\a.dll", "32", "64"},
      {L"\\\\?\\C:\\Windows\\System32\\a.dll", "32", "64"},
      {L"C:\\Windows\\System32\\..\\System32\\a.dll", "32", "64"},
      // Folders the 32-bit and the 64-bit system share.
      {L"C:\\Windows\\System32\\catroot\\{F750E6C3}\\x.cat", "64cat", "64cat"},
      {L"C:\\Windows\\System32\\drivers\\etc\\hosts", "64hosts", "64hosts"},
      {L"C:\\Windows\\System32x\\a.dll", "x", "x"},
      {L"C:\\Windows\\SysWOW64\\a.dll", "32", "32"},
  };
  // The same nine paths are tried in four states of one machine: wow64 not set, redirected,
  // switched off, and switched back on. The files stay the same, so only the switch can change the
  // answers.
  for (const auto& c : cases) EXPECT_EQ(Reached(c.path), c.own) << "32-bit Windows";
  winsim::SystemOf(machine).wow64 = true;
  for (const auto& c : cases) EXPECT_EQ(Reached(c.path), c.redirected);
  PVOID old = kUntouched;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  for (const auto& c : cases) EXPECT_EQ(Reached(c.path), c.own) << "redirection off";
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  for (const auto& c : cases) EXPECT_EQ(Reached(c.path), c.redirected) << "redirection back on";
  // The journal gains one entry for the disable, one for the revert and one for each open made
  // while redirection was off: 2 + 9 = 11. Opens in the other three passes leave no entry.
  EXPECT_EQ(winsim::RedirectionJournal(machine).size(), 2 + std::size(cases));
}

TEST_F(Wow64Machine, TheSwitchIsPerThreadNestsAndIsRefusedOn32BitWindows) {
  PVOID old = kUntouched;
  // On 32-bit Windows both calls fail with ERROR_INVALID_FUNCTION. The marker is set again before
  // the second, or the error left by the first would satisfy its check.
  SetLastError(kMarker);
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(old, kUntouched);
  SetLastError(kMarker);
  EXPECT_FALSE(Wow64RevertWow64FsRedirection(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

  winsim::SystemOf(machine).wow64 = true;
  PVOID outer = kUntouched, inner = kUntouched;
  SetLastError(kMarker);
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&outer));
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&inner));
  // Two successful disables leave the last error as it was.
  EXPECT_EQ(GetLastError(), kMarker);
  // Each disable hands out its own old value, so a caller must keep both and give them back in
  // reverse order, inner before outer.
  EXPECT_NE(outer, inner);
  // Another thread of the tool is still redirected.
  std::string elsewhere;
  // Joined at once, so elsewhere is written before it is read and the thread's open comes before
  // the main thread's.
  std::thread([&] { elsewhere = Reached(L"C:\\Windows\\System32\\a.dll"); }).join();
  EXPECT_EQ(elsewhere, "32");
  EXPECT_EQ(Reached(L"C:\\Windows\\System32\\a.dll"), "64");
  // Reverting the inner disable leaves it off; the outer one turns it on.
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(inner));
  EXPECT_TRUE(winsim::RedirectionOffHere(machine));
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(outer));
  EXPECT_FALSE(winsim::RedirectionOffHere(machine));
  // One CreateFileW entry for two opens: the other thread's open was redirected and is not
  // recorded.
  EXPECT_EQ(winsim::RedirectionJournal(machine),
            (std::vector<std::wstring>{L"Wow64DisableWow64FsRedirection", L"Wow64DisableWow64FsRedirection",
                                       L"CreateFileW C:\\Windows\\System32\\a.dll", L"Wow64RevertWow64FsRedirection",
                                       L"Wow64RevertWow64FsRedirection"}));
}

TEST_F(Wow64Machine, TrustCallsJudgeTheFileAHandleNamesAndBytesByTheFileTheyAre) {
  winsim::SystemOf(machine).wow64 = true;
  const wchar_t kLibrary[] = L"C:\\Windows\\System32\\a.dll";
  // Signs the System32 file, whose bytes are "64"; the SysWOW64 file of the same name stays
  // unsigned, so the verdict shows which of the two was judged.
  machine.trust.Sign(kLibrary, L"Microsoft Windows");
  PVOID old = nullptr;
  // Redirection is off only around the open. The handle goes on naming the 64-bit file after the
  // revert, and checking it only after that keeps a failed open from leaving the switch off.
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  HANDLE file = CreateFileW(kLibrary, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO info = {sizeof(WINTRUST_FILE_INFO), kLibrary, nullptr, nullptr};
  WINTRUST_DATA data = {};
  // The size ends after dwUIContext, the form of the structure without the members that later SDKs
  // add behind it.
  data.cbStruct = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.dwStateAction = WTD_STATEACTION_AUTO_CACHE;
  data.pFile = &info;
  // By its path the trust call reads the unsigned SysWOW64 file.
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_NOSIGNATURE);
  // The path stays as it was; with a handle present the call judges the file behind the handle,
  // and the signature is found.
  info.hFile = file;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
  CloseHandle(file);

  std::string bytes = "64";
  CERT_BLOB blob = {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(&bytes[0])};
  DWORD content = 0;
  // Captures by reference, and blob points into the buffer of bytes. The texts assigned later are
  // also two characters long, so the blob's size stays right and each query sees the current text.
  auto query = [&] {
    return CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                            CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, &content, nullptr, nullptr, nullptr, nullptr);
  };
  EXPECT_TRUE(query());
  EXPECT_EQ(content, static_cast<DWORD>(CERT_QUERY_CONTENT_PKCS7_SIGNED_EMBED));
  // These are the bytes of the unsigned SysWOW64 file, so no signature matches them.
  bytes = "32";
  SetLastError(kMarker);
  EXPECT_FALSE(query());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NO_MATCH));
  // Bytes that two files signed by different signers share say nothing.
  machine.files.PutFile(L"C:\\Windows\\System32\\b.dll", "64");
  // Now two System32 files hold "64" under different signers. The bytes alone cannot name one, and
  // the model throws instead of choosing.
  machine.trust.Sign(L"C:\\Windows\\System32\\b.dll", L"Karvelon Labs");
  bytes = "64";
  EXPECT_THROW(query(), winsim::UnmodeledCall);
}

}  // namespace
