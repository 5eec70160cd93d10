// ReadDebugLog: prints the messages of a Debug.log as UTF-8, in order, each
// exactly as the tool wrote it.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "debuglog/debuglog_decoder.h"

namespace {

const char kUsage[] =
    "usage: ReadDebugLog DEBUG_LOG [--config CONFIGURATION_INI | --key HEX256]\n"
    "  Prints the messages of DEBUG_LOG as UTF-8.\n"
    "  --config  take the key from [options] DebugLogKey of that file, as the tool does\n"
    "  --key     the key as 256 hexadecimal digits\n"
    "  Without either, the tool's built-in key.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::string logPath;
  unsigned char key[kDebugLogKeyLength];
  for (int k = 0; k < kDebugLogKeyLength; ++k) key[k] = kDebugLogKey[k];
  bool keyGiven = false;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg == "--config" || arg == "--key") {
      if (keyGiven || a + 1 >= argc) return Usage();
      keyGiven = true;
      std::string value = argv[++a];
      if (arg == "--key") {
        if (!ParseDebugLogKey(value.c_str(), key)) {
          std::cerr << "ReadDebugLog: the key must be exactly 256 hexadecimal digits\n";
          return Usage();
        }
        continue;
      }
      std::string ini;
      if (!ReadWholeFile(value, ini)) {
        std::cerr << "ReadDebugLog: cannot read " << value << "; using the built-in key, as the tool would\n";
        continue;
      }
      debuglog::KeyFromIni(ini, key);
    } else if (arg.empty() || arg[0] == '-' || !logPath.empty()) {
      return Usage();
    } else {
      logPath = arg;
    }
  }
  if (logPath.empty()) return Usage();

  std::string bytes;
  if (!ReadWholeFile(logPath, bytes)) {
    std::cerr << "ReadDebugLog: cannot read " << logPath << "\n";
    return 1;
  }
  debuglog::Decoded decoded = debuglog::Decode(bytes, key);
  for (const auto& message : decoded.messages) std::cout << debuglog::ToUtf8(message);
  std::cout.flush();
  if (!decoded.ok) {
    std::cerr << "ReadDebugLog: " << logPath << ": message " << decoded.failedMessage << ", byte offset "
              << decoded.failedOffset << ": " << decoded.problem << "\n";
    return 1;
  }
  return 0;
}
