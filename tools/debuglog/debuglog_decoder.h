// Decoding of Debug.log: the framing (BOM FF FE, lowercase hexadecimal lines
// of at most 160 characters, each ended by 0D 00 0A 00, a message ended by
// its first shorter line) and the one RC4 keystream that runs from the
// file's first enciphered byte to its last.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "log/rc4.h"

namespace debuglog {

struct Decoded {
  // The messages read, in order, one UTF-16 unit per wchar_t; on a damaged
  // file the ones before the damage.
  std::vector<std::wstring> messages;
  bool ok = true;
  // When !ok: the message (1-based) and the byte offset of the file that are
  // wrong, and what is wrong.
  size_t failedMessage = 0;
  size_t failedOffset = 0;
  std::string problem;
};

Decoded Decode(const std::string& fileBytes, const unsigned char key[kDebugLogKeyLength]);

// The key the tool takes from its options file: [options] DebugLogKey when
// it is exactly 256 hexadecimal digits (true), else the built-in key (false).
bool KeyFromIni(const std::string& iniBytes, unsigned char key[kDebugLogKeyLength]);

// Whether deciphered messages read like the tool's: at least half of their
// units are printable ASCII, tab or line feed, and at most one in a hundred
// is another control character. Messages deciphered with another key are
// noise, in which one unit in several hundred is ASCII.
bool LooksLikeToolMessages(const std::vector<std::wstring>& messages);
// LooksLikeToolMessages on the first messages only, as many as it takes to
// hold kKeyCheckUnits units (all of them in a shorter file): a run's first
// messages are always plain text, so they tell the key on their own.
const size_t kKeyCheckUnits = 512;
bool FirstMessagesLookLikeTools(const std::vector<std::wstring>& messages);

// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const std::wstring& units);

}  // namespace debuglog
