// ReadDebugLog on logs that CDebugAgent wrote on a simulated machine: what it
// prints, what it says about damage, and its exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debuglog/reader_command.h"
#include "karvelon_version.h"
#include "log/debug_agent.h"
#include "winsim/machine/machine.h"

namespace {

struct Result {
  // 0 for a log read to its end, for help and for the version; 1 for a file that is missing or
  // damaged; 2 for bad arguments or a key that does not seem to fit.
  int exitCode;
  std::string out;
  std::string err;
};

Result Reader(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  int code = debuglog::RunReader(arguments, out, err);
  return {code, out.str(), err.str()};
}

std::string TempFile(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + "debuglog_reader_" + name;
  // Binary mode keeps line feeds and byte offsets as given. The temporary stream closes at the end
  // of the statement, so the file is complete before its path is returned, and a name used again
  // replaces the earlier file.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A key is 256 hex digits, so the pattern's length has to divide 256: 32 digits are repeated 8
// times, 2 digits 128 times. The tests add or drop one digit to get a key of the wrong length.
std::string HexKey(const std::string& pattern) {
  std::string key;
  while (key.size() < 256) key += pattern;
  return key;
}

// Debug.log as a run of the tool leaves it, after printing `messages` at level 0 or 1.
std::string WriteLog(const std::vector<std::wstring>& messages, const std::string& options = "") {
  winsim::Machine machine;
  // Put in place before Open, so that the log's key is there to be read when logging starts.
  if (!options.empty()) machine.files.PutFile(L"C:\\work\\Configuration.ini", options);
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Open();
  int level = 0;
  // The text goes in as an argument, not as the format, so a percent sign in a message would be
  // logged as it is.
  for (const auto& message : messages) log->Print(level++ % 2, L"%s", message.c_str());
  // Without this, messages still held in memory could be absent from the contents read next.
  log->Flush();
  return machine.files.Contents(L"C:\\work\\ZelvaneLog\\Debug.log");
}

// The second message is 90 UTF-16 units, with the surrogate pair counted as two. At 4 hex digits a
// unit that is 360 digits, split into lines of 160, 160 and 40.
const std::vector<std::wstring> kMessages = {
    L"Scanning detail\n",
    std::wstring(L"caf\xE9 \x263A \xD83D\xDE00 ") + std::wstring(79, L'#') + L"\n",  // 3 lines in Debug.log
    L"",
    L"last, no line feed",
};
// The messages follow each other with nothing put between them: the empty one leaves no trace, and
// the surrogate pair becomes one sequence of four bytes.
const std::string kMessagesUtf8 = "Scanning detail\ncaf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80 " + std::string(79, '#') +
                                  "\nlast, no line feed";

TEST(ReadDebugLog, PrintsEveryMessageAsUtf8) {
  std::string path = TempFile("plain.log", WriteLog(kMessages));
  Result result = Reader({path});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kMessagesUtf8);
  EXPECT_EQ(result.err, "");
}

TEST(ReadDebugLog, TakesTheKeyFromTheOptionsFileOrTheCommandLine) {
  std::string key = HexKey("00112233445566778899AABBCCDDEEFF");
  // The lower-case name, the spaces, the quotes and the comment line are deliberate: the logger
  // and the reader both have to find the key in this form.
  std::string options = "[Options]\r\n; the key\r\ndebuglogkey = '" + key + "'\r\n";
  std::string path = TempFile("keyed.log", WriteLog(kMessages, options));
  std::string ini = TempFile("Configuration.ini", options);
  struct {
    const char* what;
    std::vector<std::string> arguments;
    bool readable;
  } cases[] = {
      {"--config", {path, "--config", ini}, true},
      {"--key before the file", {"--key", key, path}, true},
      {"built-in key", {path}, false},
      {"another key", {path, "--key", HexKey("ff")}, false},
      {"a config without the key", {path, "--config", TempFile("other.ini", "[options]\nClean=1\n")}, false},
  };
  for (const auto& c : cases) {
    Result result = Reader(c.arguments);
    // Tests both directions: a case with the wrong key has to give something other than the text,
    // whatever else it reports.
    EXPECT_EQ(result.out == kMessagesUtf8, c.readable) << c.what;
  }
  // The built-in key deciphers a log written without a key of its own only.
  EXPECT_EQ(Reader({TempFile("builtin.log", WriteLog(kMessages, "[options]\nDebugLogKey=" + key + "0\n"))}).out,
            kMessagesUtf8);
}

TEST(ReadDebugLog, NamesTheDamagedMessageAndOffsetAndPrintsWhatCameBefore) {
  const std::string good = WriteLog(kMessages);
  // Layout: BOM (2), message 1 as 64 hex + break (68), message 2 (90 units) as 160+160+40 hex with three breaks.
  const size_t message2 = 2 + 64 + 4;
  // Digits take one byte each and a line break four, so message 2 starts at 70 and its last line
  // at 70 + 2 * 164 = 398.
  const size_t message2Tail = message2 + 2 * (160 + 4);
  // Pins the layout that the cases below cut into: if the writer changed its line length, they
  // would damage other places than they name. The explicit length keeps the zero bytes in the
  // literal.
  ASSERT_EQ(good.substr(message2Tail + 40, 4), std::string("\r\0\n\0", 4));
  struct {
    const char* what;
    std::string bytes;
    size_t message;
    // Counted from the start of the file, byte-order mark included. A broken line break is
    // reported where it begins, at 230, not at its bad fourth byte. With two digits removed, the
    // last line ends at 398 + 38 = 436, half a unit short.
    size_t offset;
    // Whole messages ahead of the damage are still printed, but nothing of the damaged one, even
    // when its first lines are intact.
    std::string before;
  } cases[] = {
      {"bad byte-order mark", "\xFE\xFF" + good.substr(2), 1, 0, ""},
      {"empty file", "", 1, 0, ""},
      {"uppercase digit", good.substr(0, message2 + 5) + "A" + good.substr(message2 + 6), 2, message2 + 5,
       "Scanning detail\n"},
      {"stray byte", good.substr(0, message2 + 7) + std::string(1, '\0') + good.substr(message2 + 7), 2, message2 + 7,
       "Scanning detail\n"},
      {"line longer than 160", good.substr(0, message2 + 160) + good.substr(message2 + 164), 2, message2 + 160,
       "Scanning detail\n"},
      {"broken line break", good.substr(0, message2 + 160) + std::string("\r\0\n\x01", 4) + good.substr(message2 + 164),
       2, message2 + 160, "Scanning detail\n"},
      {"odd byte length", good.substr(0, message2Tail) + good.substr(message2Tail + 2), 2, message2Tail + 38,
       "Scanning detail\n"},
      {"cut inside a message", good.substr(0, message2Tail + 10), 2, message2Tail + 10, "Scanning detail\n"},
      {"cut after a full line", good.substr(0, message2Tail), 2, message2Tail, "Scanning detail\n"},
  };
  for (const auto& c : cases) {
    Result result = Reader({TempFile("damaged.log", c.bytes)});
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(result.out, c.before) << c.what;
    std::string where = "message " + std::to_string(c.message) + " is damaged at byte offset " + std::to_string(c.offset);
    EXPECT_NE(result.err.find(where), std::string::npos) << c.what << ": " << result.err;
  }
}

TEST(ReadDebugLog, TheHelpSwitchesPrintTheUsage) {
  for (const char* form : {"/?", "-?", "-h", "--help"}) {
    Result result = Reader({form});
    EXPECT_EQ(result.exitCode, 0) << form;
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with the usage. Asked for, it goes to standard output; after bad arguments it goes to the
    // error stream.
    EXPECT_EQ(result.out.rfind("usage: ReadDebugLog DEBUG_LOG", 0), 0u) << form << ": " << result.out;
    EXPECT_EQ(result.err, "") << form;
  }
}

TEST(ReadDebugLog, SaysSoWhenTheMessagesDoNotLookLikeTheTools) {
  const std::string kWrongKey = "This does not look like a Debug.log of KarvelonRemover read with the right key.\n";
  std::string keyed = TempFile("other_key.log", WriteLog(kMessages, "[options]\nDebugLogKey=" + HexKey("5a") + "\n"));
  struct {
    const char* what;
    std::vector<std::string> arguments;
    // Half ASCII is enough: that case has 4 of 8 units, the tab and line feed included, while the
    // one before it has 1 of 4. A carriage return or an escape fails even in plain ASCII text, and
    // a log without messages has nothing to fail on.
    bool looksRight;
  } cases[] = {
      {"the right key", {keyed, "--key", HexKey("5a")}, true},
      {"the built-in key for a file written with another", {keyed}, false},
      {"another key again", {keyed, "--key", HexKey("a5")}, false},
      {"mostly beyond ASCII", {TempFile("wide.log", WriteLog({L"\x8f3a\x1234\n", L"\xabcd"}))}, false},
      {"half of it ASCII, with a tab", {TempFile("half.log", WriteLog({L"\x8f3a\x1234\t\n", L"", L"\xabcd\xef01", L"ab"}))},
       true},
      {"a carriage return", {TempFile("cr.log", WriteLog({L"a\r\n", L"b\n"}))}, false},
      {"an escape", {TempFile("esc.log", WriteLog({L"a\x1b[2J\n", L"b\n"}))}, false},
      {"no message at all", {TempFile("empty.log", WriteLog({}))}, true},
  };
  for (const auto& c : cases) {
    Result result = Reader(c.arguments);
    EXPECT_EQ(result.exitCode, c.looksRight ? 0 : 2) << c.what;
    EXPECT_EQ(result.err, c.looksRight ? "" : kWrongKey) << c.what;
    // A wrong key puts nothing on standard output, not the noise it deciphers.
    if (!c.looksRight) {
      EXPECT_EQ(result.out, "") << c.what;
    }
  }
}

// The key is judged on the first messages, before anything is printed: a
// long log read with the wrong key prints nothing, and so does a damaged
// one; with the right key the damaged one prints what came before the damage.
TEST(ReadDebugLog, AWrongKeyIsToldFromTheFirstMessagesAndNothingIsPrinted) {
  const std::wstring first = L"Windows 7(Build 7601: Service Pack 1)\n\n";
  const std::wstring stack = L"Stack 0012ff80: 7c91b9d1 00000000 0012ffb0\n";
  // Long enough that most of the log lies beyond the messages the key is judged on.
  std::vector<std::wstring> many(2000, stack);
  many.insert(many.begin(), first);
  const std::string log = WriteLog(many);
  struct {
    const char* what;
    std::string path;
    int rightKeyCode;
    // Cutting 3 bytes leaves only the first byte of the final line break, so the last of the 2000
    // stack lines is incomplete and 1999 are printed.
    size_t rightKeyMessages;  // of the stack lines
  } cases[] = {
      {"whole", TempFile("long.log", log), 0, 2000},
      {"damaged in its last message", TempFile("long_damaged.log", log.substr(0, log.size() - 3)), 1, 1999},
  };
  for (const auto& c : cases) {
    Result wrong = Reader({c.path, "--key", HexKey("5a")});
    // The code is 2 for the damaged file as well: the key is rejected before the reader gets to
    // the damage at the end.
    EXPECT_EQ(wrong.exitCode, 2) << c.what;
    EXPECT_EQ(wrong.out, "") << c.what;
    Result right = Reader({c.path});
    EXPECT_EQ(right.exitCode, c.rightKeyCode) << c.what;
    // Sizes can be compared directly because this text is all ASCII, one UTF-8 byte for each wide
    // character.
    EXPECT_EQ(right.out.size(), first.size() + c.rightKeyMessages * stack.size()) << c.what;
  }
}

TEST(ReadDebugLog, VersionPrintsTheReleaseItBelongsTo) {
  Result result = Reader({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "ReadDebugLog " KARVELON_VERSION_TEXT "\n");
  EXPECT_EQ(result.err, "");
}

TEST(ReadDebugLog, OpensPathsOutsideASCII) {
  // The literal is split after the accented letter because b is a hex digit, and the escape before
  // it would otherwise take it in.
  std::string path = TempFile("D\xC3\xA9" "bug \xE2\x98\xBA.log", WriteLog(kMessages));
  Result result = Reader({path});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kMessagesUtf8);
}

TEST(ReadDebugLog, RefusesBadArgumentsWithItsUsage) {
  // A readable log, so that each refusal below is due to the arguments alone.
  std::string path = TempFile("usage.log", WriteLog({L"x"}));
  // The two long keys have 255 and 257 digits, one off the required 256 on either side. A key and
  // a config file together are refused, even though either is accepted alone.
  std::vector<std::vector<std::string>> cases = {
      {},
      {path, path},
      {path, "--verbose"},
      {path, "--key"},
      {path, "--key", HexKey("0").substr(1)},
      {path, "--key", HexKey("0") + "0"},
      {path, "--key", HexKey("ab"), "--config", "x.ini"},
  };
  for (const auto& arguments : cases) {
    Result result = Reader(arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments.size();
    EXPECT_NE(result.err.find("usage: ReadDebugLog DEBUG_LOG"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  Result missing = Reader({testing::TempDir() + "no_such_debug.log"});
  // A file that cannot be opened is not a usage error, so it gives 1 instead of 2.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
}

}  // namespace
