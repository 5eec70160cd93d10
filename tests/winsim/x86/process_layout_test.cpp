// What a process holds in its own memory: PEB, process parameters, command
// line, as another process reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/api/ntdll.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kLine[] = L"C:\\WINDOWS\\system32\\svchost.exe -k netsvcs";

PFN_NtQueryInformationProcess QueryProcess() {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll"), "NtQueryInformationProcess");
  return reinterpret_cast<PFN_NtQueryInformationProcess>(reinterpret_cast<void (*)()>(found));
}

uint32_t Word(const std::vector<BYTE>& bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

struct ProcessLayout : ::testing::Test {
  winsim::Machine machine;
  winsim::Process& target = machine.processes.Add(L"C:\\WINDOWS\\system32\\svchost.exe", kLine);
  HANDLE process = nullptr;

  ProcessLayout() {
    target.needsDebugPrivilege = false;
    process = OpenProcess(0x411, FALSE, target.id);
  }
  ~ProcessLayout() override {
    CloseHandle(process);
    EXPECT_TRUE(machine.OpenResources().empty());
  }
  // The bytes at `address` as ReadProcessMemory gives them; empty when it fails.
  std::vector<BYTE> Read(uint32_t address, size_t size) {
    std::vector<BYTE> bytes(size);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(uintptr_t(address)), bytes.data(), size, &read))
      return {};
    return bytes;
  }
  // Walks PEB → parameters → command line as a reader in another process does.
  std::wstring CommandLine() {
    BYTE basic[24] = {};
    if (QueryProcess()(process, ProcessBasicInformation, basic, sizeof(basic), nullptr) != STATUS_SUCCESS) return L"?";
    std::vector<BYTE> peb = Read(Word(std::vector<BYTE>(basic, basic + 24), 4), 472);
    if (peb.empty()) return L"?peb";
    std::vector<BYTE> parameters = Read(Word(peb, 0x10), 72);
    if (parameters.empty()) return L"?parameters";
    size_t length = parameters[0x40] | parameters[0x41] << 8;
    std::vector<BYTE> text = Read(Word(parameters, 0x44), length);
    if (text.size() != length) return L"?text";
    std::wstring line;
    for (size_t k = 0; k + 1 < length; k += 2) line.push_back(static_cast<wchar_t>(text[k] | text[k + 1] << 8));
    return line;
  }
};

TEST_F(ProcessLayout, TheCommandLineIsReachedFromThePebAsWindowsLaysItOut) {
  BYTE basic[24] = {};
  ULONG length = 0;
  EXPECT_EQ(QueryProcess()(process, ProcessBasicInformation, basic, sizeof(basic), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 24u);
  std::vector<BYTE> record(basic, basic + 24);
  EXPECT_EQ(Word(record, 4), target.peb);
  EXPECT_EQ(Word(record, 16), target.id);
  EXPECT_EQ(Word(Read(target.peb, 472), 0x10), target.processParameters);
  std::vector<BYTE> parameters = Read(target.processParameters, 72);
  EXPECT_EQ(parameters[0x40] | parameters[0x41] << 8, 2 * (sizeof(kLine) / sizeof(wchar_t) - 1));
  EXPECT_EQ(parameters[0x42] | parameters[0x43] << 8, 2 * (sizeof(kLine) / sizeof(wchar_t)));
  EXPECT_EQ(CommandLine(), kLine);

  std::wstring longLine(1024, L'x');  // 2048 bytes exactly
  target.LayOutCommandLine(longLine);
  EXPECT_EQ(CommandLine(), longLine);
}

TEST_F(ProcessLayout, ATestCanMakeEachStepUnreadable) {
  target.memory.Write(target.processParameters + 0x44, std::vector<uint8_t>{0, 0, 0x10, 0});  // text at 0x00100000
  EXPECT_EQ(CommandLine(), L"?text");
  target.memory.SetProtection(target.processParameters, 0x1000, PAGE_NOACCESS);
  EXPECT_EQ(CommandLine(), L"?parameters");
  target.memory.SetProtection(target.peb, 0x1000, PAGE_NOACCESS);
  EXPECT_EQ(CommandLine(), L"?peb");
}

TEST_F(ProcessLayout, TheBasicQueryFailsWithTheStatusWindowsGives) {
  BYTE basic[32] = {};
  HANDLE readOnly = OpenProcess(PROCESS_VM_READ, FALSE, target.id);
  struct Case {
    HANDLE process;
    ULONG length;
    NTSTATUS status;
  } cases[] = {
      {process, 28, STATUS_INFO_LENGTH_MISMATCH},
      {readOnly, 24, STATUS_ACCESS_DENIED},
      {reinterpret_cast<HANDLE>(uintptr_t(0x7770)), 24, STATUS_INVALID_HANDLE},
      {GetCurrentProcess(), 24, STATUS_SUCCESS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QueryProcess()(c.process, ProcessBasicInformation, basic, c.length, nullptr), c.status);
  EXPECT_EQ(QueryProcess()(process, 0x70, basic, 24, nullptr), STATUS_INVALID_INFO_CLASS);
  CloseHandle(readOnly);
}

TEST(OwnProcessLayout, TheToolsOwnProcessIsLaidOutLikeAnyOther) {
  winsim::Machine machine;
  winsim::Process& self = machine.processes.Self();
  SetLastError(kMarker);
  BYTE bytes[4] = {};
  EXPECT_TRUE(
      ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(uintptr_t(self.peb + 0x10)), bytes, 4, nullptr));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24), self.processParameters);
  ASSERT_FALSE(self.modules.empty());
  EXPECT_EQ(self.modules.front().path, L"C:\\work\\KarvelonRemover.exe");
}

}  // namespace
