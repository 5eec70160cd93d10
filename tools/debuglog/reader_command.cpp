#include "debuglog/reader_command.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "debuglog/debuglog_decoder.h"
#include "karvelon_version.h"

namespace debuglog {

namespace {

const char kUsage[] =
    "usage: ReadDebugLog DEBUG_LOG [--config CONFIGURATION_INI | --key HEX]\n"
    "       ReadDebugLog --version\n"
    "  Prints the messages of DEBUG_LOG as UTF-8, in the order they were written.\n"
    "  --config  the key of that options file: [options] DebugLogKey, as the tool reads it\n"
    "  --key     the key as exactly 256 hexadecimal digits\n"
    "  With neither, the tool's built-in key.\n"
    "  The key is checked on the first messages; with the wrong one nothing is printed.\n"
    "  Exit code: 0 read, 1 unreadable or damaged file, 2 bad arguments or the wrong key.\n";

const char kWrongKey[] = "This does not look like a Debug.log of KarvelonRemover read with the right key.\n";

int Usage(std::ostream& err) {
  err << kUsage;
  return 2;
}

bool IsHelp(const std::string& arg) { return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help"; }

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // From UTF-8, so that a path outside the ANSI code page opens on Windows.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int RunReader(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() == 1 && IsHelp(arguments[0])) {
    out << kUsage;
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "ReadDebugLog " KARVELON_VERSION_TEXT "\n";
    return 0;
  }
  std::string logPath;
  unsigned char key[kDebugLogKeyLength];
  for (int k = 0; k < kDebugLogKeyLength; ++k) key[k] = kDebugLogKey[k];
  bool keyGiven = false;
  for (size_t a = 0; a < arguments.size(); ++a) {
    const std::string& arg = arguments[a];
    if (arg == "--config" || arg == "--key") {
      if (keyGiven || a + 1 >= arguments.size()) return Usage(err);
      keyGiven = true;
      const std::string& value = arguments[++a];
      if (arg == "--key") {
        if (!ParseDebugLogKey(value.c_str(), key)) {
          err << "ReadDebugLog: the key must be exactly 256 hexadecimal digits\n";
          return Usage(err);
        }
        continue;
      }
      std::string ini;
      if (!ReadWholeFile(value, ini)) {
        // The tool runs with its built-in key when it has no options file.
        err << "ReadDebugLog: cannot read " << value << "; using the built-in key, as the tool would\n";
        continue;
      }
      KeyFromIni(ini, key);
    } else if (arg.empty() || arg[0] == '-' || !logPath.empty()) {
      return Usage(err);
    } else {
      logPath = arg;
    }
  }
  if (logPath.empty()) return Usage(err);

  std::string bytes;
  if (!ReadWholeFile(logPath, bytes)) {
    err << "ReadDebugLog: cannot read " << logPath << "\n";
    return 1;
  }
  Decoded decoded = Decode(bytes, key);
  // The key is judged before anything is printed: a wrong key would put the
  // whole file on standard output as noise.
  if (!FirstMessagesLookLikeTools(decoded.messages)) {
    err << kWrongKey;
    return 2;
  }
  for (const auto& message : decoded.messages) out << ToUtf8(message);
  out.flush();
  if (!decoded.ok) {
    err << "ReadDebugLog: " << logPath << ": message " << decoded.failedMessage << " is damaged at byte offset "
        << decoded.failedOffset << ": " << decoded.problem << "\n";
    return 1;
  }
  return 0;
}

}  // namespace debuglog
