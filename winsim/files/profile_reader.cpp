// GetPrivateProfileStringW for one key of one section, or the key names of
// one section, with Windows' rules for sections, keys, comments, quotes and
// trimming.
#include <string>
#include "winsim/core/text.h"
#include <vector>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

namespace {

// Windows-1252 for the bytes 0x80..0x9F; the rest of the code page is Latin-1.
const wchar_t kAnsiHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Turns UTF-8 from offset `start` on into UTF-16 units. A byte that begins no complete sequence
// becomes U+FFFD and the scan moves on by that one byte, so E2 41 gives U+FFFD and then "A".
std::wstring DecodeUtf8(const std::string& bytes, size_t start) {
  std::wstring out;
  size_t k = start;
  while (k < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[k]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six more. E2 82 AC
    // starts as 0x02, grows to 0x82 and ends as 0x20AC, the euro sign.
    uint32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    // Tested before the loop reads ahead, so a sequence cut short by the end of the text counts as
    // malformed.
    bool ok = extra >= 0 && k + extra < bytes.size();
    for (int n = 1; ok && n <= extra; ++n) {
      unsigned char next = static_cast<unsigned char>(bytes[k + n]);
      if ((next & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!ok) {
      out += 0xFFFD;
      ++k;
      continue;
    }
    k += extra + 1;
    if (code >= 0x10000) {
      // Code points above the 16-bit range become a surrogate pair: 0x1F600 leaves 0xF600, which
      // gives 0xD83D and 0xDE00.
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
  }
  return out;
}

// The byte order mark picks the decoding and is dropped from the result; without one the bytes are
// read as Windows-1252.
std::wstring DecodeProfileText(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    std::wstring out;
    // The bound k + 1 leaves out an odd last byte, which is half a unit.
    for (size_t k = 2; k + 1 < bytes.size(); k += 2)
      out += static_cast<wchar_t>(static_cast<unsigned char>(bytes[k]) | (static_cast<unsigned char>(bytes[k + 1]) << 8));
    return out;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') winsim::Unmodeled("a big-endian UTF-16 profile");
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return DecodeUtf8(bytes, 3);
  std::wstring out;
  for (unsigned char byte : bytes) out += byte >= 0x80 && byte < 0xA0 ? kAnsiHigh[byte - 0x80] : static_cast<wchar_t>(byte);
  return out;
}

bool IsBlank(wchar_t unit) { return unit == L' ' || unit == L'\t'; }

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::wstring& a, const wchar_t* b) { return winsim::EqualNoCase(a, std::wstring(b)); }

// Ends a line at each CR and each LF, so CR LF yields an extra empty line, which FindValue skips.
std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wstring line;
  for (wchar_t unit : text) {
    if (unit == L'\n' || unit == L'\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line += unit;
    }
  }
  // The text after the last line break counts too, so a file need not end with one.
  lines.push_back(line);
  return lines;
}

struct ProfileEntry {
  std::wstring key;
  std::wstring value;
};

// The entries (lines with "=") of the first section named `section`, in
// file order, duplicates kept; false when there is no such section.
bool SectionEntries(const std::wstring& text, const wchar_t* section, std::vector<ProfileEntry>& entries) {
  bool seenSection = false;
  bool inSection = false;
  for (const std::wstring& raw : Lines(text)) {
    std::wstring line = Trim(raw);
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      size_t close = line.find(L']');
      std::wstring name = Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
      // Only the first section of a name counts; a later one is ignored.
      if (inSection) return true;
      inSection = !seenSection && SameName(name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    std::wstring value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    entries.push_back({Trim(line.substr(0, equals)), value});
  }
  return seenSection;
}

// The value of key `keyName` in the first section named `section` (its first
// entry of that name); false when the section or key is missing.
bool FindValue(const std::wstring& text, const wchar_t* section, const wchar_t* keyName, std::wstring& value) {
  std::vector<ProfileEntry> entries;
  SectionEntries(text, section, entries);
  for (const ProfileEntry& entry : entries) {
    if (!SameName(entry.key, keyName)) continue;
    value = entry.value;
    return true;
  }
  return false;
}

// The key names of the section, each followed by a NUL (an empty name
// included); false when the section is missing.
bool ListKeys(const std::wstring& text, const wchar_t* section, std::wstring& list) {
  std::vector<ProfileEntry> entries;
  if (!SectionEntries(text, section, entries)) return false;
  for (const ProfileEntry& entry : entries) {
    list += entry.key;
    list += L'\0';
  }
  return true;
}

}  // namespace

using winsim::Machine;

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultText, LPWSTR returnedString,
                               DWORD size, LPCWSTR fileName) {
  if (!appName) winsim::Unmodeled("GetPrivateProfileStringW listing sections");
  // Too small for one cut name and its two NULs: Wine's answer is odd there.
  if (!keyName && size < 3) winsim::Unmodeled("GetPrivateProfileStringW listing keys into fewer than 3 units");
  if (!fileName) winsim::Unmodeled("GetPrivateProfileStringW on win.ini");
  if (!returnedString) winsim::Unmodeled("GetPrivateProfileStringW without a buffer");
  if (size == 0) return 0;

  std::wstring name = fileName;
  // A bare file name is looked for in the Windows directory; any path, even
  // ".\name", against the current directory.
  if (name.find_first_of(L"\\/") == std::wstring::npos && !(name.size() >= 2 && name[1] == L':'))
    name = L"C:\\Windows\\" + name;

  Machine& machine = Machine::Current();
  std::wstring value;
  bool found = false;
  if (!name.empty()) {
    std::wstring reached = winsim::PathForToolCall("GetPrivateProfileStringW", name);
    winsim::FileSystem::Resolved where = machine.files.Resolve(reached);
    if (where.node && !where.node->directory &&
        winsim::SharingAllows(machine.handles, *where.node, winsim::MapFileAccess(GENERIC_READ), FILE_SHARE_READ | FILE_SHARE_WRITE)) {
      std::wstring text = DecodeProfileText(where.node->bytes);
      found = keyName ? FindValue(text, appName, keyName, value) : ListKeys(text, appName, value);
    }
  }
  if (found && !keyName) {
    // The list is cut inside a name, which keeps its NUL and one more; the
    // result then counts up to the first of those two.
    if (value.size() <= size - 1) {
      value.copy(returnedString, value.size());
      returnedString[value.size()] = 0;
      return static_cast<DWORD>(value.size());
    }
    value.copy(returnedString, size - 2);
    returnedString[size - 2] = 0;
    returnedString[size - 1] = 0;
    return size - 2;
  }
  if (!found) {
    value = defaultText ? defaultText : L"";
    while (!value.empty() && IsBlank(value.back())) value.pop_back();
  }
  DWORD copied = value.size() < size - 1 ? static_cast<DWORD>(value.size()) : size - 1;
  value.copy(returnedString, copied);
  returnedString[copied] = 0;
  return copied;
}
