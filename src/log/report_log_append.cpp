#include "log/report_log_append.h"

#include <utility>

#include "log/log_stream.h"
#include "log/write_lines.h"
#include "platform/owner.h"
#include "platform/win32.h"

bool AppendToReportLog(const wchar_t* text) {
  platform::UniqueHandle file(CreateFileW(L"ZelvaneLog\\Report.log", FILE_READ_DATA | FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  unsigned char mark[2] = {};
  DWORD read = 0;
  if (!ReadFile(file.Get(), mark, 2, &read, nullptr) || read != 2 || mark[0] != 0xFF || mark[1] != 0xFE) return false;
  LogStream stream;
  stream.Continue(std::move(file));
  WriteLines(text, &stream);
  stream.Flush();
  return !stream.Failed();
}
