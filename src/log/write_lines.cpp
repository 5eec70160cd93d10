#include "log/write_lines.h"

#include "log/hex_encode.h"
#include "log/log_stream.h"
#include "platform/text.h"

namespace {
const size_t kLineUnits = 80;
// 80 units of hexadecimal text hold two characters each: 80 enciphered bytes.
const size_t kBytesPerHexLine = 80;
}  // namespace

int WriteLines(const wchar_t* text, LogStream* stream) {
  if (!stream || !stream->IsOpen()) return 0;
  size_t n = platform::TextLength(text);
  while (n >= kLineUnits) {
    stream->WriteUnits(text, kLineUnits);
    stream->WriteLineBreak();
    text += kLineUnits;
    n -= kLineUnits;
  }
  stream->WriteUnits(text, n);
  stream->WriteLineBreak();
  return 1;
}

int WriteHexLines(const unsigned char* bytes, size_t count, LogStream* stream) {
  if (!stream || !stream->IsOpen()) return 0;
  char line[2 * kBytesPerHexLine + 1];
  for (;;) {
    size_t part = count < kBytesPerHexLine ? count : kBytesPerHexLine;
    HexEncode(line, part, bytes);
    stream->WriteBytes(reinterpret_cast<const unsigned char*>(line), 2 * part);
    stream->WriteLineBreak();
    // A message ends with its first line shorter than 160 characters.
    if (part < kBytesPerHexLine) return 1;
    bytes += part;
    count -= part;
  }
}
