#include "log/log_stream.h"

#include <cstring>
#include <utility>

LogStream::~LogStream() { Flush(); }

void LogStream::Continue(platform::UniqueHandle file) {
  Flush();
  file_ = std::move(file);
  used_ = 0;
  failed_ = false;
}

void LogStream::Open(platform::UniqueHandle file) {
  Continue(std::move(file));
  static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
  WriteBytes(kByteOrderMark, 2);
  // The mark goes out at once, so even an empty log reads as UTF-16.
  Flush();
}

void LogStream::WriteUnits(const wchar_t* text, size_t count) {
  if (!IsOpen()) return;
  for (size_t k = 0; k < count; ++k) {
    if (kBufferBytes - used_ < 4) Flush();
    unsigned unit = static_cast<unsigned>(text[k]) & 0xFFFF;
    if (unit == 0x000A) {
      buffer_[used_++] = 0x0D;
      buffer_[used_++] = 0x00;
    }
    buffer_[used_++] = static_cast<unsigned char>(unit & 0xFF);
    buffer_[used_++] = static_cast<unsigned char>(unit >> 8);
  }
}

void LogStream::WriteBytes(const unsigned char* bytes, size_t count) {
  if (!IsOpen()) return;
  while (count) {
    if (used_ == kBufferBytes) Flush();
    size_t room = kBufferBytes - used_;
    size_t part = count < room ? count : room;
    std::memcpy(buffer_ + used_, bytes, part);
    used_ += part;
    bytes += part;
    count -= part;
  }
}

void LogStream::WriteLineBreak() {
  static const unsigned char kLineBreak[4] = {0x0D, 0x00, 0x0A, 0x00};
  WriteBytes(kLineBreak, 4);
}

void LogStream::Flush() {
  if (!IsOpen() || used_ == 0) return;
  DWORD written = 0;
  // A failed write loses the bytes, as a full disk would for any stream.
  if (!WriteFile(file_.Get(), buffer_, static_cast<DWORD>(used_), &written, nullptr) || written != used_)
    failed_ = true;
  used_ = 0;
}

void LogStream::Commit() {
  Flush();
  if (IsOpen()) FlushFileBuffers(file_.Get());
}
