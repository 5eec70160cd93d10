/*
 * Passes console requests on to machine.console and does two small translations: matching a
 * leak-report line to a file, and turning Debug.log bytes into messages. It keeps no state of its
 * own; what it reads or changes belongs to the machine it is given.
 */
#include "support/models.h"

#include <gtest/gtest.h>

#include "debuglog/debuglog_decoder.h"
#include "winsim/files/file_system.h"

namespace support {

void AttachConsole(winsim::Machine& machine) { machine.console.attached = true; }

void PushInput(winsim::Machine& machine, const INPUT_RECORD& record) { machine.console.Push(record); }

void QueueCharacterKey(winsim::Machine& machine, wchar_t character) { machine.console.PushCharacterKey(character); }

size_t PendingInput(const winsim::Machine& machine) { return machine.console.input.size(); }

std::string ConsoleOutput(const winsim::Machine& machine) { return machine.console.output; }

bool IsHandleTo(const std::string& entry, const std::wstring& fullPath) {
  std::string expected = winsim::DescribeFileHandle(fullPath);
  if (entry.size() != expected.size()) return false;
  // Only ASCII letters are folded, so "C:\WORK" matches "c:\work" while other characters must be
  // identical. The sizes are already equal, so k is valid in both.
  for (size_t k = 0; k < entry.size(); ++k) {
    char a = entry[k], b = expected[k];
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    if (a != b) return false;
  }
  return true;
}

std::vector<std::wstring> DecodeDebugLog(const winsim::Machine& machine, const std::string& bytes) {
  unsigned char key[kDebugLogKeyLength];
  std::string ini;
  // A missing ini counts as empty text, and KeyFromIni still runs to fill the key.
  if (!machine.files.ReadBytes(L"C:\\work\\Configuration.ini", ini)) ini.clear();
  debuglog::KeyFromIni(ini, key);
  debuglog::Decoded decoded = debuglog::Decode(bytes, key);
  EXPECT_TRUE(decoded.ok) << "Debug.log does not decode: message " << decoded.failedMessage << ", byte "
                          << decoded.failedOffset << ": " << decoded.problem;
  return decoded.messages;
}

}  // namespace support
