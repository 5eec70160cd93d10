#include "log/debug_agent.h"

#include <cstdarg>
#include <new>
#include <utility>

#include "log/rc4.h"
#include "log/section_lock.h"
#include "log/write_lines.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/process_wide.h"

namespace {

const wchar_t kLogDirectory[] = L"ZelvaneLog";
const wchar_t kReportLogPath[] = L"ZelvaneLog\\Report.log";
const wchar_t kDebugLogPath[] = L"ZelvaneLog\\Debug.log";

// Room for the one instance; it is never released.
struct AgentStorage {
  alignas(CDebugAgent) unsigned char bytes[sizeof(CDebugAgent)];
};

platform::ProcessWide<CDebugAgent*> g_DebugAgent;
platform::ProcessWide<AgentStorage> g_DebugAgentStorage;

platform::UniqueHandle OpenLogFile(const wchar_t* path) {
  // Shared, so that others may read (and write) the logs while the tool runs.
  return platform::UniqueHandle(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// [options] DebugLogKey when it is exactly 256 hexadecimal digits, else the built-in key.
void ReadDebugLogKey(unsigned char key[kDebugLogKeyLength]) {
  wchar_t text[260] = {};
  GetPrivateProfileStringW(L"options", L"DebugLogKey", L"", text, 259, L".\\Configuration.ini");
  if (ParseDebugLogKey(text, key)) return;
  for (int k = 0; k < kDebugLogKeyLength; ++k) key[k] = kDebugLogKey[k];
}

}  // namespace

CDebugAgent* CDebugAgent::GetInstance() {
  CDebugAgent*& instance = g_DebugAgent.get();
  if (!instance) instance = new (g_DebugAgentStorage.get().bytes) CDebugAgent();
  return instance;
}

CDebugAgent::CDebugAgent() : i(0), j(0), keyLength(0) {
  for (auto& unit : permutation) unit = 0;
  InitializeCriticalSection(&lock_);
}

CDebugAgent::~CDebugAgent() {
  Flush();
  DeleteCriticalSection(&lock_);
}

int CDebugAgent::Open() {
  SectionLock lock(&lock_);
  CreateDirectoryW(kLogDirectory, nullptr);  // an existing folder is simply used
  int opened = 0;
  platform::UniqueHandle report = OpenLogFile(kReportLogPath);
  if (report) {
    reportStream_.Open(std::move(report));
    platform::UniqueHandle debug = OpenLogFile(kDebugLogPath);
    if (debug) {
      debugStream_.Open(std::move(debug));
      // A file that cannot take even its mark (a full disk) is as good as none.
      opened = LogsWritten() ? 1 : 0;
    }
  }
  unsigned char key[kDebugLogKeyLength];
  ReadDebugLogKey(key);
  keyLength = kDebugLogKeyLength;
  RC4Init({permutation, &i, &j}, key, keyLength);
  return opened;
}

int CDebugAgent::Print(int level, const wchar_t* format, ...) {
  SectionLock lock(&lock_);
  va_list args;
  va_start(args, format);
  size_t length = platform::FormatWideV(message_, kMessageCapacity, format, args);
  va_end(args);
  if (length >= static_cast<size_t>(kMessageCapacity)) return 0;
  if (level != 0) {
    platform::WriteConsoleText(message_);
    WriteLines(message_, &reportStream_);
    reportStream_.Flush();
  }
  return WriteDebugLog(message_, static_cast<int>(length)) ? 1 : 0;
}

int CDebugAgent::WriteDebugLog(wchar_t* message, int length) {
  SectionLock lock(&lock_);
  if (length < 0 || length >= kMessageCapacity) return 0;
  size_t count = 2 * static_cast<size_t>(length);
  for (int k = 0; k < length; ++k) {
    unsigned unit = static_cast<unsigned>(message[k]) & 0xFFFF;
    cipherBytes_[2 * k] = static_cast<unsigned char>(unit & 0xFF);
    cipherBytes_[2 * k + 1] = static_cast<unsigned char>(unit >> 8);
  }
  RC4Crypt({permutation, &i, &j}, cipherBytes_, count);
  for (int k = 0; k < length; ++k)
    message[k] = static_cast<wchar_t>(cipherBytes_[2 * k] | (cipherBytes_[2 * k + 1] << 8));
  return WriteHexLines(cipherBytes_, count, &debugStream_);
}

void CDebugAgent::Flush() {
  SectionLock lock(&lock_);
  reportStream_.Flush();
  debugStream_.Flush();
}

void CDebugAgent::Commit() {
  SectionLock lock(&lock_);
  reportStream_.Commit();
  debugStream_.Commit();
}

bool CDebugAgent::LogsWritten() {
  SectionLock lock(&lock_);
  return reportStream_.IsOpen() && debugStream_.IsOpen() && !reportStream_.Failed() && !debugStream_.Failed();
}
