// Service entries written by the worm: key names, ImagePath and ServiceDll
// values of any type and length, and key security that refuses reading. One
// scan of the Services key must never misbehave, must record only paths that
// fit its records, and must leave every key's security and every handle as
// it found them.
//
// Input layout (every part may be cut short; missing bytes read as zero):
//   header byte     bits 0-1 token (0, 1: the run's privileges enabled;
//                   2: an administrator's token as it starts; 3: a standard
//                   user), bit 2 Debug.log open, bit 3 the Services key gets
//                   the security chosen by the next byte, bit 4 a trusted and
//                   an untrusted library exist on disk
//   [security]      when header bit 3 is set
//   text            value of the environment variable KV
//   then up to 6 services, each:
//     byte          bits 0-2 key security, 3-5 Parameters security, bit 6
//                   Parameters key exists, bit 7 the key's opens fail (1010)
//     byte          bits 0-2 ImagePath form, bits 3-4 netsvcs host text
//                   (0 none, 1 before the value, 2 after it), bits 5-7
//                   ServiceDll form
//     [security]    for key and Parameters when they chose 7, in that order
//     text text text   name, ImagePath, ServiceDll
//
// A text runs to 0xFF. Bytes 0x00-0xEF are units as they are (0 included);
// F0 hi lo is any unit; F1 n repeats the last unit n times; F2-F9 insert
// pieces that reach deeper paths (see Piece), F8 and F9 a named pipe that
// never answers and the console device. A security part is one byte
// from a table or, for 7, a descriptor built from further bytes.
//
// KARVELON_FUZZ_SHOW (optional): print the scan's result, records and Debug.log.
// KARVELON_FUZZ_TOLERATE (optional): text pieces separated by '|'; an
// UnmodeledCall whose message holds one of them ends the run quietly, so that
// a known gap in winsim does not hide other findings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "debuglog/debuglog_decoder.h"
#include "log/debug_agent.h"
#include "log/rc4.h"
#include "services/service_registry_scan.h"
#include "support/left_open.h"
#include "support/service_entries.h"
#include "winsim/machine/machine.h"
#include "winsim/core/text.h"
#include "winsim/win32.h"

namespace {

using scenario::kNetsvcsHost;
using scenario::kServicesControl;
const wchar_t* const kRecordPrefix = scenario::kServiceKeyPrefix;
const wchar_t kTrustedDll[] = L"C:\\Windows\\System32\\trusted.dll";
const wchar_t kUntrustedDll[] = L"C:\\Windows\\System32\\plain.dll";
const wchar_t kPipe[] = L"\\\\.\\pipe\\karvelon";
const wchar_t kDebugLog[] = L"C:\\work\\ZelvaneLog\\Debug.log";
const wchar_t kReportLog[] = L"C:\\work\\ZelvaneLog\\Report.log";
const size_t kTextLimit = 1200;
const size_t kMaxServices = 6;

[[noreturn]] void Violated(const std::string& what) {
  std::fprintf(stderr, "service_scan_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) out += static_cast<char>(unit);
    else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit) & 0xFFFF);
      out += hex;
    }
  }
  return out;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  std::wstring Text() {
    std::wstring text;
    while (at_ < size_ && text.size() < kTextLimit) {
      uint8_t b = data_[at_++];
      if (b == 0xFF) return text;
      if (b < 0xF0) {
        text += static_cast<wchar_t>(b);
      } else if (b == 0xF0) {
        uint8_t hi = Byte(), lo = Byte();
        text += static_cast<wchar_t>(hi << 8 | lo);
      } else if (b == 0xF1) {
        uint8_t n = Byte();
        wchar_t last = text.empty() ? L'A' : text.back();
        text.append(n, last);
      } else {
        text += Piece(b);
      }
    }
    // A text cut by the limit still ends at its terminator byte.
    while (at_ < size_ && data_[at_] != 0xFF) ++at_;
    if (at_ < size_) ++at_;
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    return text;
  }

 private:
  static std::wstring Piece(uint8_t b) {
    switch (b) {
      case 0xF2: return kNetsvcsHost;
      case 0xF3: return L"%SystemRoot%\\System32\\";
      case 0xF4: return L"%KV%";
      case 0xF5: return L"%s%n%d%x%c%S%%%ls%-300s";
      case 0xF6: return kTrustedDll;
      case 0xF7: return std::wstring(64, L'A');
      case 0xF8: return kPipe;
      case 0xF9: return L"CON";
      default: return std::wstring(1, static_cast<wchar_t>(b));
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const wchar_t* const kSecurityTable[7] = {
    scenario::kDefaultSecurity,
    scenario::kReadDeniedSecurity,
    scenario::kLockedSecurity,
    scenario::kOwnerReadableSecurity,
    // Owned by administrators, reading refused to everyone.
    L"O:BAG:SYD:(D;;KR;;;WD)(A;;KA;;;SY)",
    // An empty DACL: nobody but the owner's implicit rights.
    L"O:SYG:SYD:",
    // Only the value query refused, protected from inheritance.
    L"O:SYG:SYD:P(D;;CC;;;WD)(A;;KA;;;BA)(A;;KA;;;SY)",
};

const wchar_t* const kSids[8] = {L"BA", L"SY", L"BU", L"WD", L"CO", L"OW", L"AU",
                                 L"S-1-5-21-1004336348-1177238915-682003330-500"};
const wchar_t* const kAceTypes[6] = {L"A", L"D", L"XA", L"XD", L"OA", L"OD"};
const wchar_t* const kAceFlags[5] = {L"OI", L"CI", L"NP", L"IO", L"ID"};
const wchar_t* const kRights[16] = {L"KA", L"KR", L"KW", L"KX", L"RC",       L"WD",   L"WO",        L"GA",
                                    L"GR", L"CC", L"LC", L"SW", L"0x60000", L"0x19", L"0x10000000", L"0"};

std::wstring BuiltSecurity(Input& in) {
  uint8_t shape = in.Byte();
  std::wstring text = std::wstring(L"O:") + kSids[shape & 7] + L"G:SY";
  switch ((shape >> 3) & 3) {
    case 0: return text;  // no DACL
    case 1: return text + L"D:NO_ACCESS_CONTROL";
    case 2: text += L"D:"; break;
    default: text += (shape & 0x80) ? L"D:PAI" : L"D:P"; break;
  }
  int aces = (shape >> 5) & 3;
  if (shape & 0x80) aces += 2;
  for (int k = 0; k < aces; ++k) {
    uint8_t kind = in.Byte(), who = in.Byte();
    text += L"(";
    text += kAceTypes[(kind & 7) % 6];
    text += L";";
    for (int f = 0; f < 5; ++f)
      if (kind & (8 << f)) text += kAceFlags[f];
    text += L";";
    text += kRights[who & 15];
    text += L";;;";
    text += kSids[who >> 5];
    text += L")";
  }
  return text;
}

std::wstring Security(Input& in, int choice) { return choice < 7 ? kSecurityTable[choice] : BuiltSecurity(in); }

std::string Utf16(const std::wstring& text) { return winsim::Utf16Le(text); }

// Sets the value in one of eight forms: none, the three string types, and
// forms the worm could write that a string reader must survive.
void SetValueForm(winsim::Machine& machine, const std::wstring& key, const wchar_t* name, int form,
                  const std::wstring& text) {
  const std::string zero(2, '\0');
  switch (form) {
    case 0: return;
    case 1: machine.registry.SetValue(key, name, REG_SZ, Utf16(text) + zero); return;
    case 2: machine.registry.SetValue(key, name, REG_EXPAND_SZ, Utf16(text) + zero); return;
    case 3: machine.registry.SetValue(key, name, REG_MULTI_SZ, Utf16(text) + zero + zero); return;
    case 4: machine.registry.SetValue(key, name, REG_SZ, Utf16(text)); return;  // no terminator
    case 5: machine.registry.SetValue(key, name, REG_EXPAND_SZ, Utf16(text) + "A"); return;  // odd size
    case 6: machine.registry.SetValue(key, name, REG_BINARY, Utf16(text) + zero); return;
    default: machine.registry.SetValue(key, name, REG_DWORD, Utf16(text)); return;
  }
}

bool Tolerated(const std::string& message) {
  const char* list = std::getenv("KARVELON_FUZZ_TOLERATE");
  if (!list || !*list) return false;
  std::string pieces(list);
  size_t start = 0;
  while (start <= pieces.size()) {
    size_t end = pieces.find('|', start);
    if (end == std::string::npos) end = pieces.size();
    std::string piece = pieces.substr(start, end - start);
    if (!piece.empty() && message.find(piece) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

bool SameFolded(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    wchar_t x = a[k] >= L'a' && a[k] <= L'z' ? a[k] - 32 : a[k];
    wchar_t y = b[k] >= L'a' && b[k] <= L'z' ? b[k] - 32 : b[k];
    if (x != y) return false;
  }
  return true;
}

struct Arranged {
  bool logOpen = false;
  bool trustedFiles = false;
  // Record paths a scan may produce: the prefix and each name up to a zero
  // unit (at most 255 units, the registry's limit).
  std::set<std::wstring> recordable;
};

Arranged Arrange(winsim::Machine& machine, Input& in) {
  Arranged arranged;
  machine.files.SetCurrentDirectory(L"C:\\work");
  // Served by a process that never answers: reading it would hang the scan.
  machine.files.AddNamedPipe(kPipe);
  uint8_t header = in.Byte();
  switch (header & 3) {
    case 2: break;
    case 3: machine.token.MakeStandardUser(); break;
    default:
      // What the run sequence enables before the scan.
      for (const wchar_t* name : {L"SeDebugPrivilege", L"SeTakeOwnershipPrivilege", L"SeRestorePrivilege"})
        machine.token.EnablePrivilege(name);
  }
  arranged.logOpen = (header & 4) != 0;
  if (header & 8) machine.registry.SetSecurity(kServicesControl, Security(in, in.Byte() & 7));
  if (header & 16) {
    arranged.trustedFiles = true;
    machine.files.PutFile(kTrustedDll, std::string("MZ trusted"));
    machine.trust.Sign(kTrustedDll, L"Microsoft Windows");
    machine.files.PutFile(kUntrustedDll, std::string("MZ plain"));
  }
  std::wstring variable = in.Text();
  variable = variable.substr(0, variable.find(L'\0'));
  if (!variable.empty()) machine.environment.Set(L"KV", variable);  // an empty value removes a variable

  for (size_t index = 0; index < kMaxServices && in.More(); ++index) {
    uint8_t keyByte = in.Byte(), valueByte = in.Byte();
    int keySecurity = keyByte & 7, parametersSecurity = (keyByte >> 3) & 7;
    std::wstring keySddl = Security(in, keySecurity);
    std::wstring parametersSddl = Security(in, parametersSecurity);
    std::wstring name = in.Text(), imagePath = in.Text(), serviceDll = in.Text();

    // Windows key names hold no backslash and at most 255 units.
    for (wchar_t& unit : name)
      if (unit == L'\\') unit = L'_';
    if (name.size() > 255) name.resize(255);
    if (name.empty() || name[0] == L'\0') name = L"Svc" + std::to_wstring(index) + name;
    int host = (valueByte >> 3) & 3;
    if (host == 1) imagePath = kNetsvcsHost + imagePath;
    if (host == 2) imagePath += kNetsvcsHost;

    std::wstring key = std::wstring(kServicesControl) + L"\\" + name;
    machine.registry.CreateKey(key);
    SetValueForm(machine, key, L"ImagePath", valueByte & 7, imagePath);
    if (keyByte & 0x40) {
      machine.registry.CreateKey(key + L"\\Parameters");
      SetValueForm(machine, key + L"\\Parameters", L"ServiceDll", (valueByte >> 5) & 7, serviceDll);
      machine.registry.SetSecurity(key + L"\\Parameters", parametersSddl);
    }
    machine.registry.SetSecurity(key, keySddl);
    if (keyByte & 0x80) machine.registry.SetOpenError(key, 1010 /* ERROR_BADKEY */);

    std::wstring visible = name.substr(0, name.find(L'\0'));
    arranged.recordable.insert(kRecordPrefix + visible);
  }
  return arranged;
}

// Whether the scan can open the Services key at all, asked the way it asks.
bool ServicesReadable() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void CheckRecords(const SuspiciousServiceList& list, const Arranged& arranged) {
  const std::wstring prefix = kRecordPrefix;
  for (const SuspiciousService& record : list) {
    const std::string where = " in record " + Narrow(record.keyPath) + " -> " + Narrow(record.filePath);
    if (record.rootKey != HKEY_LOCAL_MACHINE) Violated("rootKey is not HKEY_LOCAL_MACHINE" + where);
    if (record.keyPath.compare(0, prefix.size(), prefix) != 0) Violated("keyPath outside the Services key" + where);
    if (record.keyPath.size() > 289) Violated("keyPath longer than the prefix and 255 units" + where);
    if (record.keyPath.find(L'\0') != std::wstring::npos) Violated("keyPath holds a zero unit" + where);
    if (!arranged.recordable.count(record.keyPath)) Violated("keyPath names no enumerated service" + where);
    if (record.filePath.size() > 32767) Violated("filePath longer than a path the system loads" + where);
    // Never a name that would find a file in the working folder.
    const std::wstring& file = record.filePath;
    const bool full = (file.size() >= 2 && file[0] == L'\\' && file[1] == L'\\') ||
                      (file.size() >= 3 && file[1] == L':' && file[2] == L'\\');
    if (!full) Violated("filePath is not a full path" + where);
    if (record.filePath.find(L'\0') != std::wstring::npos) Violated("filePath holds a zero unit" + where);
    if (record.hiddenRegistry != 0 && record.hiddenRegistry != 1) Violated("hiddenRegistry is neither 0 nor 1" + where);
    if (arranged.trustedFiles && SameFolded(record.filePath, kTrustedDll))
      Violated("a library signed by a trusted signer was recorded" + where);
  }
}

void CheckLeftOpen(const winsim::Machine& machine, bool logOpen) {
  // The cached owner descriptor and what the trust calls keep for the run.
  std::vector<std::string> allowed = {winsim::kProcessOwnerDescriptorBlock, winsim::kCatalogAdminContextEntry,
                                      winsim::kCryptoProviderEntry};
  if (logOpen) {
    allowed.push_back(winsim::DescribeFileHandle(kDebugLog));
    allowed.push_back(winsim::DescribeFileHandle(kReportLog));
  }
  for (const std::string& entry : support::LeftOpenBeyond(machine, allowed))
    Violated("left open after the scan: " + entry);
}

void CheckDebugLog(winsim::Machine& machine, int result) {
  CDebugAgent::GetInstance()->Flush();
  std::string bytes;
  if (!machine.files.ReadBytes(kDebugLog, bytes)) Violated("Debug.log is gone");
  debuglog::Decoded decoded = debuglog::Decode(bytes, kDebugLogKey);
  if (!decoded.ok) Violated("Debug.log does not decode: " + decoded.problem);
  if (decoded.messages.empty() || decoded.messages.front() != L"Start SetSuspiciousFileList()\n")
    Violated("Debug.log does not start with the scan's first line");
  if (std::getenv("KARVELON_FUZZ_SHOW"))
    for (const std::wstring& message : decoded.messages) std::fprintf(stderr, "  log: %s\n", Narrow(message).c_str());
  if (result == 1 && decoded.messages.back() != L"End SetSuspiciousFileList()\n")
    Violated("a scan that returned 1 did not log its end line last: " + Narrow(decoded.messages.back()));
  // Registry text reaches a line only with its control units shown as '?':
  // every message is one line, ended by its only line feed.
  for (const std::wstring& message : decoded.messages) {
    for (size_t k = 0; k + 1 < message.size(); ++k)
      if (static_cast<unsigned>(message[k]) < 0x20u || message[k] == 0x7F)
        Violated("a Debug.log message holds a control unit: " + Narrow(message));
    if (message.empty() || message.back() != L'\n') Violated("a Debug.log message without its line feed: " + Narrow(message));
  }
}

struct KeySecurity {
  std::string bytes;
  winsim::SecurityParts parts;
  // The scan may have to take it over for good: a service or Parameters key
  // that refuses reading, WRITE_DAC and even a look at its owner.
  bool mayLoseOwner;
};

std::map<std::wstring, KeySecurity> SecurityBefore(winsim::Machine& machine) {
  std::map<std::wstring, KeySecurity> out;
  const std::wstring services = std::wstring(kServicesControl) + L"\\";
  const uint32_t read = winsim::security::MapKeyGeneric(KEY_READ);
  for (const auto& entry : machine.registry.SecuritySnapshot()) {
    const winsim::SecurityParts& parts = machine.registry.Find(entry.first)->security;
    std::wstring below = entry.first.compare(0, services.size(), services) == 0 ? entry.first.substr(services.size()) : L"";
    size_t slash = below.find(L'\\');
    bool entryKey = !below.empty() && (slash == std::wstring::npos || SameFolded(below.substr(slash), L"\\Parameters"));
    // Ownership is taken only when even WRITE_DAC is refused.
    bool refused = !winsim::security::AccessGranted(parts, machine.token, read) &&
                   !winsim::security::AccessGranted(parts, machine.token, READ_CONTROL) &&
                   !winsim::security::AccessGranted(parts, machine.token, WRITE_DAC);
    out[entry.first] = KeySecurity{entry.second, parts, entryKey && refused};
  }
  return out;
}

// Every key's descriptor must be byte for byte what it was. One change is the
// known price of an entry key that refuses reading, WRITE_DAC and even a
// look at its owner: its ownership is taken with no way back, so such a key may end owned
// by the process owner, with everything else as it was.
void CheckSecurity(winsim::Machine& machine, const std::map<std::wstring, KeySecurity>& before) {
  const std::map<std::wstring, std::string> after = machine.registry.SecuritySnapshot();
  const std::string processOwner = winsim::security::SidFromText(machine.token.owner);
  for (const auto& entry : before) {
    auto it = after.find(entry.first);
    if (it == after.end()) Violated("key gone after the scan: " + Narrow(entry.first));
    if (it->second == entry.second.bytes) continue;
    winsim::SecurityParts expected = entry.second.parts;
    expected.owner = processOwner;
    if (entry.second.mayLoseOwner && machine.registry.Find(entry.first)->security == expected) continue;
    Violated("security changed on " + Narrow(entry.first) + ": was " + Narrow(winsim::security::ToSddl(entry.second.parts)) +
             ", now " + Narrow(machine.registry.Security(entry.first)));
  }
  if (after.size() != before.size()) Violated("a key appeared during the scan");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  winsim::Machine machine;
  Input in(data, size);
  Arranged arranged;
  try {
    arranged = Arrange(machine, in);
  } catch (const winsim::UnmodeledCall& error) {
    Violated(std::string("the target arranged what winsim cannot hold: ") + error.what());
  }
  const bool readable = ServicesReadable();
  if (arranged.logOpen && CDebugAgent::GetInstance()->Open() == 0) Violated("the log could not be opened");

  const std::map<std::wstring, KeySecurity> before = SecurityBefore(machine);
  SuspiciousServiceList list;
  int result = 0;
  try {
    result = SetSuspiciousFileList(list);
  } catch (const winsim::UnmodeledCall& error) {
    if (Tolerated(error.what())) return 0;
    Violated(std::string("UnmodeledCall: ") + error.what());
  } catch (const std::exception& error) {
    Violated(std::string("exception out of the scan: ") + error.what());
  }

  // Complete only when the Services key could be walked and no entry was
  // left unchecked; anything else ends with the warning on the console.
  const std::string& console = machine.console.output;
  const bool unchecked = console.find(" cannot be checked!\r\n") != std::string::npos;
  if (result != (readable && !unchecked ? 1 : 0))
    Violated("scan returned " + std::to_string(result) + " with the Services key " +
             (readable ? "readable" : "unreadable") + (unchecked ? " and an entry unchecked" : ""));
  const std::string warning = "Warning: some service entries could not be checked, so this scan is incomplete.\r\n";
  if ((console.find(warning) != std::string::npos) != (result == 0))
    Violated("the incomplete-scan warning does not match the result: " + console);
  for (size_t k = 0; k < console.size(); ++k) {
    unsigned char byte = static_cast<unsigned char>(console[k]);
    bool lineBreak = (byte == '\r' && k + 1 < console.size() && console[k + 1] == '\n') ||
                     (byte == '\n' && k > 0 && console[k - 1] == '\r');
    if ((byte < 0x20 && !lineBreak) || byte == 0x7F) Violated("the console shows a control byte: " + console);
  }
  if (std::getenv("KARVELON_FUZZ_SHOW")) {
    std::fprintf(stderr, "result %d, %zu records, console: %s\n", result, list.size(), machine.console.output.c_str());
    for (const SuspiciousService& record : list)
      std::fprintf(stderr, "  %s -> %s (hidden %d)\n", Narrow(record.keyPath).c_str(), Narrow(record.filePath).c_str(),
                   record.hiddenRegistry);
  }
  CheckRecords(list, arranged);
  CheckSecurity(machine, before);
  CheckLeftOpen(machine, arranged.logOpen);
  if (arranged.logOpen) CheckDebugLog(machine, result);
  return 0;
}
