// Whole runs on 64-bit Windows, where the tool runs under WOW64: the service
// check and the triage judge the library the 64-bit service host loads from
// System32, not the 32-bit file of the same name in SysWOW64; and the same
// machines seen by the tool on 32-bit Windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/service_entries.h"
#include "support/whole_run.h"
#include "winsim/files/redirection.h"
#include "winsim/system/system.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const wchar_t kDll[] = L"C:\\Windows\\System32\\karv.dll";
const wchar_t kWow64Dll[] = L"C:\\Windows\\SysWOW64\\karv.dll";
const wchar_t kCatalog[] = L"C:\\Windows\\System32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\karv.cat";

// What one folder holds under the library's name.
enum : unsigned {
  kNone = 0,
  kFile = 1,             // an unsigned library
  kSigned = 2,           // signed by a trusted signer
  kCataloged = 4,        // listed in a catalog signed by a trusted signer
  kHiddenReadOnly = 8,
  kLocked = 16,          // held open by another process that shares nothing
};

// Each folder's file has bytes of its own, as a 64-bit and a 32-bit build do.
void Place(winsim::Machine& machine, const wchar_t* path, unsigned what, const std::string& bytes,
           std::vector<std::string>& catalogHashes) {
  if (!(what & kFile)) return;
  const uint32_t hiddenReadOnly = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
  machine.files.PutFile(path, bytes, (what & kHiddenReadOnly) ? hiddenReadOnly : FILE_ATTRIBUTE_ARCHIVE);
  if (what & kSigned) machine.trust.Sign(path, L"Microsoft Windows");
  if (what & kCataloged) catalogHashes.push_back(winsim::TrustStore::HashOf(bytes));
  if (what & kLocked) machine.files.HoldOpen(path, GENERIC_READ, 0);
}

// The machines the same entries are seen on.
enum class Windows { k64Bit, k32Bit, k32BitXP };

const char* NameOf(Windows windows) {
  return windows == Windows::k64Bit ? "64-bit" : windows == Windows::k32Bit ? "32-bit" : "32-bit XP";
}

void Arrange(winsim::Machine& machine, Windows windows) {
  if (windows == Windows::k64Bit) winsim::SystemOf(machine).wow64 = true;
  if (windows != Windows::k32BitXP) return;
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
  machine.processes.RemoveLibraryFunction(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
}

std::wstring ReportedLines(const wchar_t* caseLine, const std::wstring& dll) {
  return std::wstring(caseLine) + L"\r\n\r\n\tRegistry: [" + scenario::KeyPath(L"Karv") + L"]\r\n\r\n\tFile: [" + dll +
         L"]\r\n\r\n\r\n";
}

const wchar_t kHiddenFile[] = L"KARVELON service found (Hidden File):";
const wchar_t kReadFileFailed[] = L"KARVELON service found (Read file failed):";

TEST(Wow64Library, TheFileInSystem32DecidesOnEveryWindows) {
  struct {
    const char* name;
    unsigned system32;  // the 64-bit system's library
    unsigned wow64;     // the 32-bit file of the same name
    bool listed;        // not trusted: the scan lists the service
    const wchar_t* reported;  // the triage's case line, or null
    std::vector<const char*> opens;  // the file calls, in order
  } cases[] = {
      {"hidden and read-only only in System32", kFile | kHiddenReadOnly, kNone, true, kHiddenFile,
       {"CreateFileW", "GetFileAttributesW"}},
      // No file where the 64-bit host looks: listed as a missing library is,
      // and neither hidden nor locked.
      {"hidden and read-only only in SysWOW64", kNone, kFile | kHiddenReadOnly, true, nullptr,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
      {"plain in System32, hidden and read-only in SysWOW64", kFile, kFile | kHiddenReadOnly, true, nullptr,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
      {"signed in System32, unsigned in SysWOW64", kFile | kSigned, kFile | kHiddenReadOnly, false, nullptr,
       {"CreateFileW"}},
      {"unsigned in System32, signed in SysWOW64", kFile, kFile | kSigned, true, nullptr,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
      {"the catalog lists the SysWOW64 file", kFile, kFile | kCataloged, true, nullptr,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
      {"the catalog lists the System32 file", kFile | kCataloged, kFile | kHiddenReadOnly, false, nullptr,
       {"CreateFileW"}},
      {"locked only in System32", kFile | kLocked, kFile, true, kReadFileFailed,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
      {"locked only in SysWOW64", kFile, kFile | kLocked, true, nullptr,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
      // A file nobody else may read has no signature the tool could read.
      {"signed and locked in System32", kFile | kSigned | kLocked, kFile, true, kReadFileFailed,
       {"CreateFileW", "GetFileAttributesW", "CreateFileW"}},
  };
  for (const auto& c : cases) {
    for (Windows windows : {Windows::k64Bit, Windows::k32Bit, Windows::k32BitXP}) {
      std::string label = std::string(c.name) + " on " + NameOf(windows);
      support::WholeRun run;
      Arrange(run.machine, windows);
      std::vector<std::string> cataloged;
      Place(run.machine, kDll, c.system32, "MZ 64-bit karv", cataloged);
      Place(run.machine, kWow64Dll, c.wow64, "MZ 32-bit karv", cataloged);
      if (!cataloged.empty()) {
        run.machine.files.PutFile(kCatalog, std::string("catalog"));
        run.machine.trust.AddCatalog(kCatalog, L"Microsoft Windows Component Publisher", cataloged);
      }
      scenario::Service service;
      service.name = L"Karv";
      service.serviceDll = L"%SystemRoot%\\System32\\karv.dll";
      scenario::AddService(run.machine, service);

      EXPECT_EQ(run.Run(), 0) << label;

      std::vector<std::wstring> messages = run.DebugMessages();
      bool listed = std::find(messages.begin(), messages.end(),
                              L"Found suspicious service " + scenario::KeyPath(L"Karv") + L"\n") != messages.end();
      EXPECT_EQ(listed, c.listed) << label;
      if (c.reported) {
        EXPECT_THAT(run.ReportText(), HasSubstr(ReportedLines(c.reported, kDll))) << label;
      } else {
        EXPECT_THAT(run.ReportText(), Not(HasSubstr(L"KARVELON service found"))) << label;
      }
      // Redirection was off for each file call alone, and is on again.
      std::vector<std::wstring> expected;
      if (windows == Windows::k64Bit) {
        for (const char* call : c.opens) {
          expected.push_back(L"Wow64DisableWow64FsRedirection");
          expected.push_back(std::wstring(call, call + std::char_traits<char>::length(call)) + L" " + kDll);
          expected.push_back(L"Wow64RevertWow64FsRedirection");
        }
      }
      EXPECT_EQ(winsim::RedirectionJournal(run.machine), expected) << label;
      EXPECT_FALSE(winsim::RedirectionOffHere(run.machine)) << label;
      EXPECT_THAT(run.LeftOpen(), IsEmpty()) << label;
    }
  }
}

}  // namespace
