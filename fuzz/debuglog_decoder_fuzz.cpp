// Debug.log files of any shape: the decoder must never misbehave, and a file
// it accepts must be exactly the file its messages would be written as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debuglog/debuglog_decoder.h"
#include "log/hex_encode.h"
#include "log/rc4.h"

namespace {

std::string Reencode(const std::vector<std::wstring>& messages, const unsigned char* key) {
  unsigned char permutation[256];
  int i = 0, j = 0;
  RC4State state{permutation, &i, &j};
  RC4Init(state, key, kDebugLogKeyLength);
  const std::string lineBreak("\r\0\n\0", 4);
  std::string file = "\xFF\xFE";
  for (const auto& message : messages) {
    std::string bytes;
    for (wchar_t unit : message) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    RC4Crypt(state, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
    std::string hex(2 * bytes.size() + 1, '\0');
    HexEncode(&hex[0], bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data()));
    hex.pop_back();
    size_t k = 0;
    for (; hex.size() - k >= 160; k += 160) file += hex.substr(k, 160) + lineBreak;
    file += hex.substr(k) + lineBreak;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  debuglog::Decoded decoded = debuglog::Decode(bytes, kDebugLogKey);
  if (decoded.ok && Reencode(decoded.messages, kDebugLogKey) != bytes) std::abort();
  if (!decoded.ok && (decoded.failedOffset > size || decoded.failedMessage != decoded.messages.size() + 1)) std::abort();
  for (const auto& message : decoded.messages) debuglog::ToUtf8(message);

  // The same bytes as an options file.
  unsigned char key[kDebugLogKeyLength];
  debuglog::KeyFromIni(bytes, key);
  return 0;
}
