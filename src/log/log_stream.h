// A log file written as a UTF-16 text stream in "wt,ccs=UNICODE" mode would
// be: BOM FF FE, each unit as two bytes low first, each line feed as
// 0D 00 0A 00. The bytes gather in a small buffer of our own and reach the
// file when it fills and on Flush.
#pragma once
#include <cstddef>

#include "platform/owner.h"
#include "platform/win32.h"

class LogStream {
 public:
  LogStream() = default;
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Takes over a file opened for writing (what was open before is flushed
  // and closed) and writes the byte-order mark.
  void Open(platform::UniqueHandle file);
  // Takes over a log that another run began (its mark written), opened for
  // appending: what follows goes after its last line.
  void Continue(platform::UniqueHandle file);
  bool IsOpen() const { return file_.IsValid(); }

  // Each unit as two bytes, low first; a line feed as CR LF.
  void WriteUnits(const wchar_t* text, size_t count);
  // Bytes as they are: each hexadecimal character of Debug.log is one byte.
  void WriteBytes(const unsigned char* bytes, size_t count);
  void WriteLineBreak();
  // Writes out what the buffer holds.
  void Flush();
  // The same, and asks the system to have the file on disk.
  void Commit();
  // Whether a write to the file failed (a full disk, say) since Open; the
  // bytes of that write are lost.
  bool Failed() const { return failed_; }

 private:
  static const size_t kBufferBytes = 4096;
  platform::UniqueHandle file_;
  size_t used_ = 0;
  bool failed_ = false;
  unsigned char buffer_[kBufferBytes];
};
