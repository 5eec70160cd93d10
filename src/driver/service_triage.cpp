#include "driver/service_triage.h"

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/file_redirection.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace {

const wchar_t* const kCaseLines[] = {
    nullptr,
    L"KARVELON service found (Hidden registry):\n",
    L"KARVELON service found (Hidden File):\n",
    L"KARVELON service found (Read file failed):\n",
};
enum TriageCase { kNotReported = 0, kHiddenRegistry = 1, kHiddenFile = 2, kReadFileFailed = 3 };
const char* const kSummarySigns[] = {nullptr, "hiddenRegistry", "hiddenFile", "readFileFailed"};

// The file is looked at as the 64-bit system sees it: the one its service
// host loads, whatever file the path names to this 32-bit tool.
TriageCase TriageCaseOf(const SuspiciousService& record) {
  if (record.hiddenRegistry == 1) return kHiddenRegistry;

  const DWORD hiddenReadOnly = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
  DWORD attributes = platform::GetFileAttributesUnredirected(record.filePath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & hiddenReadOnly) == hiddenReadOnly) return kHiddenFile;

  platform::UniqueHandle file = platform::OpenFileUnredirected(
      record.filePath.c_str(), FILE_GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (file) return kNotReported;
  return GetLastError() == ERROR_SHARING_VIOLATION ? kReadFileFailed : kNotReported;
}

}  // namespace

void TriageSuspiciousServices(const SuspiciousServiceList& suspiciousList, SuspiciousServiceList& cleanList) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  for (const SuspiciousService& record : suspiciousList) {
    TriageCase found = TriageCaseOf(record);
    if (found == kNotReported) continue;
    cleanList.push_back(record);
    RecordService(record.keyPath, record.filePath, kSummarySigns[found]);
    log->Print(1, kCaseLines[found]);
    log->Print(1, L"\tRegistry: [%s]\n", platform::PrintableText(record.keyPath.c_str()).c_str());
    log->Print(1, L"\tFile: [%s]\n\n", platform::PrintableText(record.filePath.c_str()).c_str());
  }
}
