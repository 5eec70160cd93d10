#include "debuglog/debuglog_decoder.h"

#include <cstring>

#include "platform/utf8.h"

namespace debuglog {

namespace {

const size_t kHexLine = 160;

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Fail(Decoded& out, size_t message, size_t offset, const char* problem) {
  out.ok = false;
  out.failedMessage = message;
  out.failedOffset = offset;
  out.problem = problem;
  return false;
}

// Turns one message's hexadecimal text into its UTF-16 units, continuing the keystream.
std::wstring Decipher(const std::string& hex, RC4State state) {
  std::string bytes(hex.size() / 2, '\0');
  for (size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<char>((HexDigit(hex[2 * k]) << 4) | HexDigit(hex[2 * k + 1]));
  RC4Crypt(state, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
  std::wstring units;
  units.reserve(bytes.size() / 2);
  for (size_t k = 0; k + 1 < bytes.size(); k += 2)
    units += static_cast<wchar_t>(static_cast<unsigned char>(bytes[k]) | (static_cast<unsigned char>(bytes[k + 1]) << 8));
  return units;
}

// The INI's text as narrow characters: the key is ASCII, so other units become '?'.
std::string NarrowIniText(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    std::string text;
    for (size_t k = 2; k + 1 < bytes.size(); k += 2)
      text += bytes[k + 1] == 0 && static_cast<unsigned char>(bytes[k]) < 0x80 ? bytes[k] : '?';
    return text;
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool SameNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    char x = a[k] >= 'A' && a[k] <= 'Z' ? a[k] + 32 : a[k];
    char y = b[k] >= 'A' && b[k] <= 'Z' ? b[k] + 32 : b[k];
    if (x != y) return false;
  }
  return true;
}

// The value of the first DebugLogKey in the first [options] section, as the
// tool's profile reader finds it.
bool FindDebugLogKey(const std::string& text, std::string& value) {
  bool inOptions = false, seenOptions = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (inOptions) return false;
      size_t close = line.find(']');
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inOptions = !seenOptions && SameNoCase(name, "options");
      seenOptions = seenOptions || inOptions;
      continue;
    }
    size_t equals = line.find('=');
    if (!inOptions || equals == std::string::npos || !SameNoCase(Trim(line.substr(0, equals)), "DebugLogKey")) continue;
    value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    return true;
  }
  return false;
}

}  // namespace

Decoded Decode(const std::string& file, const unsigned char key[kDebugLogKeyLength]) {
  Decoded out;
  unsigned char permutation[256];
  int i = 0, j = 0;
  RC4State state{permutation, &i, &j};
  RC4Init(state, key, kDebugLogKeyLength);

  if (file.size() < 2 || file[0] != '\xFF' || file[1] != '\xFE') {
    Fail(out, 1, 0, "the file does not begin with the byte-order mark FF FE");
    return out;
  }
  std::string hex;
  size_t line = 0;  // characters in the current line
  size_t pos = 2;
  while (pos < file.size()) {
    size_t message = out.messages.size() + 1;
    unsigned char c = static_cast<unsigned char>(file[pos]);
    if (HexDigit(c) >= 0) {
      if (++line > kHexLine) {
        Fail(out, message, pos, "a line is longer than 160 characters");
        return out;
      }
      hex += static_cast<char>(c);
      ++pos;
      continue;
    }
    if (c != 0x0D) {
      Fail(out, message, pos, "a byte that is neither a lowercase hexadecimal digit nor a line break");
      return out;
    }
    if (file.compare(pos, 4, std::string("\r\0\n\0", 4)) != 0) {
      Fail(out, message, pos, "a broken line break (not 0D 00 0A 00)");
      return out;
    }
    if (line < kHexLine) {
      if (hex.size() % 4 != 0) {
        Fail(out, message, pos, "the message is not a whole number of UTF-16 units");
        return out;
      }
      out.messages.push_back(Decipher(hex, state));
      hex.clear();
    }
    line = 0;
    pos += 4;
  }
  if (!hex.empty() || line != 0)
    Fail(out, out.messages.size() + 1, file.size(), "the file ends inside a message");
  return out;
}

bool KeyFromIni(const std::string& iniBytes, unsigned char key[kDebugLogKeyLength]) {
  std::string value;
  if (FindDebugLogKey(NarrowIniText(iniBytes), value) && ParseDebugLogKey(value.c_str(), key)) return true;
  std::memcpy(key, kDebugLogKey, kDebugLogKeyLength);
  return false;
}

bool LooksLikeToolMessages(const std::vector<std::wstring>& messages) {
  size_t units = 0, text = 0, control = 0;
  for (const std::wstring& message : messages) {
    for (wchar_t unit : message) {
      unsigned value = static_cast<unsigned>(unit) & 0xFFFF;
      ++units;
      if ((value >= 0x20 && value < 0x7F) || value == L'\t' || value == L'\n') ++text;
      else if (value < 0x20 || value == 0x7F) ++control;
    }
  }
  return 2 * text >= units && 100 * control <= units;
}

bool FirstMessagesLookLikeTools(const std::vector<std::wstring>& messages) {
  std::vector<std::wstring> first;
  size_t units = 0;
  for (size_t k = 0; k < messages.size() && units < kKeyCheckUnits; ++k) {
    first.push_back(messages[k]);
    units += messages[k].size();
  }
  return LooksLikeToolMessages(first);
}

std::string ToUtf8(const std::wstring& units) {
  std::string out;
  for (size_t k = 0; k < units.size();) platform::AppendUtf8(out, platform::TakeCodePoint(units.data(), units.size(), k));
  return out;
}

}  // namespace debuglog
