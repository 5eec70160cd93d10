// CDebugAgent on a simulated machine: console bytes, Report.log and Debug.log
// byte for byte, the keystream, the key from the options file, failures to open.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "debuglog/debuglog_decoder.h"
#include "log/debug_agent.h"
#include "winsim/machine/machine.h"
#include "winsim/core/text.h"

namespace {

const wchar_t kReportLog[] = L"C:\\work\\ZelvaneLog\\Report.log";
const wchar_t kDebugLog[] = L"C:\\work\\ZelvaneLog\\Debug.log";
// The length is given because the literal contains zeros; without it the string would end after
// the first character.
const std::string kBreak("\r\0\n\0", 4);
const std::string kBom("\xFF\xFE");

// The UTF-16LE bytes of text, as the file holds them (no line feed conversion).
std::string Utf16(const std::wstring& text) { return winsim::Utf16Le(text); }

// A key of 256 hexadecimal digits that repeats `pattern` (whose length divides 128).
std::string RepeatedKey(const std::string& patternHex) {
  // Whole patterns are appended, so one that does not divide 256 digits evenly would overshoot and
  // give a key that is not accepted. "57696b69" fits 32 times.
  std::string key;
  while (key.size() < 256) key += patternHex;
  return key;
}

// One process of the tool with its log object opened.
struct LogRun {
  explicit LogRun(const std::string& options = "") {
    // The file has to exist before Open for its key to count. With empty options no file is made,
    // and the built-in key applies.
    if (!options.empty()) machine.files.PutFile(L"C:\\work\\Configuration.ini", options);
  }
  int Open() { return CDebugAgent::GetInstance()->Open(); }
  std::string Report() {
    CDebugAgent::GetInstance()->Flush();
    return machine.files.Contents(kReportLog);
  }
  std::string Debug() {
    CDebugAgent::GetInstance()->Flush();
    return machine.files.Contents(kDebugLog);
  }
  // Debug.log without its mark and line breaks: the hexadecimal text alone.
  std::string DebugHex() {
    // Skips the 2-byte mark, then drops each break: k += 3 and the loop's own step pass over its 4
    // bytes. What is left does not depend on where lines were cut.
    std::string bytes = Debug().substr(2), hex;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (bytes[k] == '\r') {
        k += 3;
        continue;
      }
      hex += bytes[k];
    }
    return hex;
  }
  winsim::Machine machine;
};

// In Report.log a line feed becomes a break, a break follows every 80 units, and the end of the
// message adds one more. So 80 units give two breaks in a row, and in the case of 79 letters and a
// line feed the feed is the 80th unit: its own break and that of the cut follow each other before
// "b". The console gets no breaks of its own, only CR LF for a line feed and '?' for a unit above
// 255.
TEST(DebugAgent, ReportLogAndConsoleLayout) {
  struct {
    const char* what;
    int level;
    std::wstring message;
    std::string console;
    std::string report;  // after the BOM
  } cases[] = {
      {"a line of its own", 1, L"success\n", "success\r\n", Utf16(L"success") + kBreak + kBreak},
      {"no line feed", 1, L"abc", "abc", Utf16(L"abc") + kBreak},
      {"empty", 1, L"", "", kBreak},
      {"80 units", 1, std::wstring(80, L'x'), std::string(80, 'x'), Utf16(std::wstring(80, L'x')) + kBreak + kBreak},
      {"100 units", 1, std::wstring(100, L'y'), std::string(100, 'y'),
       Utf16(std::wstring(80, L'y')) + kBreak + Utf16(std::wstring(20, L'y')) + kBreak},
      {"the cut ignores the text's own line feeds", 1, std::wstring(79, L'a') + L"\nb", std::string(79, 'a') + "\r\nb",
       Utf16(std::wstring(79, L'a')) + kBreak + kBreak + Utf16(L"b") + kBreak},
      {"above 255", 1, L"\xE9\x263A!", "\xE9?!", Utf16(L"\xE9\x263A!") + kBreak},
      {"any non-zero level", -7, L"z", "z", Utf16(L"z") + kBreak},
      {"level 0", 0, L"detail\n", "", ""},
  };
  for (const auto& c : cases) {
    LogRun run;
    EXPECT_EQ(run.Open(), 1) << c.what;
    EXPECT_EQ(CDebugAgent::GetInstance()->Print(c.level, L"%s", c.message.c_str()), 1) << c.what;
    EXPECT_EQ(run.machine.console.output, c.console) << c.what;
    EXPECT_EQ(run.Report(), kBom + c.report) << c.what;
    // Every message, whatever its level, reaches Debug.log.
    auto decoded = debuglog::Decode(run.Debug(), kDebugLogKey);
    EXPECT_TRUE(decoded.ok) << c.what;
    EXPECT_EQ(decoded.messages, std::vector<std::wstring>{c.message}) << c.what;
  }
}

// In a wide format Windows takes %s as a wide string. The text has 11 units before the NUL and 13
// in all, so the expected string needs its length given.
TEST(DebugAgent, FormatsWithWindowsMeaningAndStopsTheTextOutputsAtANul) {
  LogRun run;
  run.Open();
  CDebugAgent::GetInstance()->Print(1, L"[%s] %d %c|%c|", L"svc", -5, L'q', 0);
  EXPECT_EQ(run.machine.console.output, "[svc] -5 q|");
  EXPECT_EQ(run.Report(), kBom + Utf16(L"[svc] -5 q|") + kBreak);
  // Debug.log keeps the formatted length, the NUL and what follows included.
  EXPECT_EQ(debuglog::Decode(run.Debug(), kDebugLogKey).messages,
            std::vector<std::wstring>{std::wstring(L"[svc] -5 q|\0|", 13)});
}

TEST(DebugAgent, DebugLogMatchesAPublishedKeystream) {
  // "Wiki" repeated is the same RC4 key as "Wiki": its keystream begins 60 44 DB 6D.
  LogRun run("[options]\r\nDebugLogKey=" + RepeatedKey("57696b69") + "\r\n");
  run.Open();
  // Each unit is stored low byte first, so 0x6570 gives 70 65. XOR with the keystream: 70^60 = 10,
  // 65^44 = 21, 64^DB = BF, 69^6D = 04.
  CDebugAgent::GetInstance()->Print(0, L"%c%c", 0x6570, 0x6964);  // bytes 70 65 64 69: "pedi"
  EXPECT_EQ(run.Debug(), kBom + "1021bf04" + kBreak);
}

// A unit takes 4 digits, so 40 units fill a line of 160. A message that ends exactly there gets an
// empty line after it, so the last line of a message is always shorter than 160; 100 units give
// 400 digits, split 160, 160 and 80.
TEST(DebugAgent, DebugLogLinesHold160Characters) {
  struct {
    size_t units;
    std::vector<size_t> lines;  // characters per line
  } cases[] = {
      {0, {0}}, {1, {4}}, {39, {156}}, {40, {160, 0}}, {41, {160, 4}}, {80, {160, 160, 0}}, {100, {160, 160, 80}},
  };
  for (const auto& c : cases) {
    LogRun run;
    run.Open();
    CDebugAgent::GetInstance()->Print(0, L"%s", std::wstring(c.units, L'm').c_str());
    std::string expected = kBom;
    std::string actual = run.Debug();
    for (size_t n : c.lines) expected += std::string(n, '.') + kBreak;
    // Compare the shape: every hexadecimal character as '.'.
    for (auto& byte : actual)
      if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f')) byte = '.';
    EXPECT_EQ(actual, expected) << c.units << " units";
    EXPECT_EQ(debuglog::Decode(run.Debug(), kDebugLogKey).messages, std::vector<std::wstring>{std::wstring(c.units, L'm')});
  }
}

// Two messages of 12 units must encrypt to the same digits as one of 24, 96 in all. A keystream
// restarted for each message, or advanced by the empty one, would change the second half.
TEST(DebugAgent, OneKeystreamRunsAcrossMessages) {
  std::string twoMessages, oneMessage;
  {
    LogRun run;
    run.Open();
    CDebugAgent::GetInstance()->Print(1, L"first part, ");
    CDebugAgent::GetInstance()->Print(0, L"%s", L"");  // an empty message uses no keystream
    CDebugAgent::GetInstance()->Print(0, L"second part\n");
    twoMessages = run.DebugHex();
  }
  {
    LogRun run;
    run.Open();
    CDebugAgent::GetInstance()->Print(0, L"first part, second part\n");
    oneMessage = run.DebugHex();
  }
  EXPECT_EQ(twoMessages, oneMessage);
  EXPECT_EQ(oneMessage.size(), 4u * 24);
}

TEST(DebugAgent, FlushingBetweenMessagesChangesNoByte) {
  // Messages both shorter and longer than the write buffer.
  const std::vector<std::wstring> messages = {L"short\n", std::wstring(3000, L'w'), L"", std::wstring(70, L'\x263A')};
  std::string report[2], debug[2];
  for (int flushEach = 0; flushEach < 2; ++flushEach) {
    LogRun run;
    run.Open();
    for (const auto& message : messages) {
      CDebugAgent::GetInstance()->Print(1, L"%s", message.c_str());
      // The second run flushes after each message, the first only when Report and Debug read the
      // files, so equal bytes show that a flush neither adds a break nor disturbs the keystream.
      if (flushEach) CDebugAgent::GetInstance()->Flush();
    }
    report[flushEach] = run.Report();
    debug[flushEach] = run.Debug();
  }
  EXPECT_EQ(report[1], report[0]);
  EXPECT_EQ(debug[1], debug[0]);
  EXPECT_EQ(debuglog::Decode(debug[0], kDebugLogKey).messages, messages);
}

// A run that is killed keeps every message it reported; Debug.log's many
// messages still gather in the buffer.
TEST(DebugAgent, ReportLogIsOnDiskAfterEachMessageDebugLogWhenItsBufferFills) {
  LogRun run;
  run.Open();
  CDebugAgent::GetInstance()->Print(1, L"found\n");
  CDebugAgent::GetInstance()->Print(0, L"detail\n");
  // Reads the files directly, since Report and Debug would flush first and hide what is still in
  // the buffer. Debug.log has just its mark on disk, although both messages were sent to it.
  EXPECT_EQ(run.machine.files.Contents(kReportLog), kBom + Utf16(L"found") + kBreak + kBreak);
  EXPECT_EQ(run.machine.files.Contents(kDebugLog), kBom);
}

// The inner block ends the first process with its opened log. If the instance outlived it, the
// second would start with files it never opened; before Open, Print reaches the console and
// creates nothing, not even the folder.
TEST(DebugAgent, EachProcessHasItsOwnInstanceWithNoFilesBeforeOpen) {
  {
    LogRun first;
    first.Open();
  }
  LogRun second;
  CDebugAgent* log = CDebugAgent::GetInstance();
  EXPECT_EQ(CDebugAgent::GetInstance(), log);
  log->Print(1, L"before open\n");
  log->Flush();
  EXPECT_EQ(second.machine.console.output, "before open\r\n");
  EXPECT_FALSE(second.machine.files.Exists(L"C:\\work\\ZelvaneLog"));
  EXPECT_TRUE(second.machine.OpenResources().empty());
}

TEST(DebugAgent, TheLongestMessageIsWrittenAndALongerOneDropped) {
  LogRun run;
  run.Open();
  CDebugAgent* log = CDebugAgent::GetInstance();
  std::wstring longest(65534, L'L');
  EXPECT_EQ(log->Print(1, L"%s", longest.c_str()), 1);
  std::string reportAfterLongest = run.Report();
  std::string debugAfterLongest = run.Debug();
  // The mark, 2 bytes per unit, and a 4-byte break after each of the 819 full lines and after the
  // last 14 units: 2 + 131068 + 3280 = 134350.
  EXPECT_EQ(reportAfterLongest.size(), 2 + 2 * 65534 + 4 * (65534 / 80 + 1));
  EXPECT_EQ(run.machine.console.output.size(), 65534u);

  std::wstring tooLong(65535, L'T');
  EXPECT_EQ(log->Print(1, L"%s", tooLong.c_str()), 0);
  // Neither argument is too long by itself; the limit holds for the formatted text, here 65534 + 1
  // units. A dropped message reaches none of the three outputs.
  EXPECT_EQ(log->Print(1, L"%s%s", longest.c_str(), L"!"), 0);
  EXPECT_EQ(run.Report(), reportAfterLongest);
  EXPECT_EQ(run.Debug(), debugAfterLongest);
  EXPECT_EQ(run.machine.console.output.size(), 65534u);

  // The dropped messages left the keystream where it was.
  log->Print(0, L"after");
  auto decoded = debuglog::Decode(run.Debug(), kDebugLogKey);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.messages, (std::vector<std::wstring>{longest, L"after"}));
}

TEST(DebugAgent, AnExistingLogFolderIsReusedAndBothLogsTruncated) {
  LogRun run;
  // The old contents are longer than what the run writes, so a file that was overwritten but not
  // truncated would keep a visible tail.
  run.machine.files.PutFile(kReportLog, std::string(5000, 'r'));
  run.machine.files.PutFile(kDebugLog, std::string(5000, 'd'));
  run.machine.files.PutFile(L"C:\\work\\ZelvaneLog\\keep.txt", "kept");
  EXPECT_EQ(run.Open(), 1);
  CDebugAgent::GetInstance()->Print(1, L"fresh\n");
  EXPECT_EQ(run.Report(), kBom + Utf16(L"fresh") + kBreak + kBreak);
  EXPECT_EQ(debuglog::Decode(run.Debug(), kDebugLogKey).messages, std::vector<std::wstring>{L"fresh\n"});
  EXPECT_EQ(run.machine.files.Contents(L"C:\\work\\ZelvaneLog\\keep.txt"), "kept");
}

TEST(DebugAgent, OnlyTheTwoLogFilesStayOpen) {
  // An options file is present so that the check also covers its reading: it must not stay open
  // beside the logs.
  LogRun run("[options]\r\nDebugLogKey=" + RepeatedKey("00") + "\r\n");
  run.Open();
  CDebugAgent::GetInstance()->Print(1, L"one\n");
  CDebugAgent::GetInstance()->Flush();
  EXPECT_EQ(run.machine.OpenResources(), (std::vector<std::string>{"file C:\\work\\ZelvaneLog\\Report.log",
                                                                   "file C:\\work\\ZelvaneLog\\Debug.log"}));
}

// Open stops at the first file it cannot create. Print then returns 0, yet the message still
// reaches the console.
TEST(DebugAgent, WithoutReportLogNoDebugLogIsAttempted) {
  LogRun run;
  run.machine.files.CreateDirectories(kReportLog);  // a folder where the file would go
  EXPECT_EQ(run.Open(), 0);
  EXPECT_EQ(CDebugAgent::GetInstance()->Print(1, L"still shown\n"), 0);
  CDebugAgent::GetInstance()->Print(0, L"lost\n");
  CDebugAgent::GetInstance()->Flush();
  EXPECT_EQ(run.machine.console.output, "still shown\r\n");
  EXPECT_FALSE(run.machine.files.Exists(kDebugLog));
  EXPECT_TRUE(run.machine.OpenResources().empty());
}

// Open reports 0 here too, but keeps Report.log open and usable, so a result of 0 does not mean
// that nothing is logged.
TEST(DebugAgent, WithoutDebugLogTheReportIsWritten) {
  LogRun run;
  run.machine.files.CreateDirectories(kDebugLog);
  EXPECT_EQ(run.Open(), 0);
  CDebugAgent::GetInstance()->Print(1, L"reported\n");
  EXPECT_EQ(run.Report(), kBom + Utf16(L"reported") + kBreak + kBreak);
  EXPECT_EQ(run.machine.console.output, "reported\r\n");
  EXPECT_EQ(run.machine.OpenResources(), std::vector<std::string>{"file C:\\work\\ZelvaneLog\\Report.log"});
}

TEST(DebugAgent, DebugLogKeyIsTakenOnlyWhenItIs256HexDigits) {
  // 32 digits repeated 8 times, with letters of both cases.
  std::string key = RepeatedKey("0123456789abcdefFEDCBA9876543210");
  unsigned char parsed[kDebugLogKeyLength];
  ASSERT_TRUE(ParseDebugLogKey(key.c_str(), parsed));
  struct {
    const char* what;
    std::string options;
    bool honoured;
  } cases[] = {
      {"256 digits, mixed case", "[options]\r\nDebugLogKey=" + key + "\r\n", true},
      {"quoted, blanks, other case of names", "[ OPTIONS ]\nDEBUGLOGKEY =  \"" + key + "\"  \n", true},
      {"255 digits", "[options]\r\nDebugLogKey=" + key.substr(1) + "\r\n", false},
      {"257 digits", "[options]\r\nDebugLogKey=" + key + "0\r\n", false},
      {"a non-hex digit", "[options]\r\nDebugLogKey=" + key.substr(0, 100) + "g" + key.substr(101) + "\r\n", false},
      {"another section", "[other]\r\nDebugLogKey=" + key + "\r\n", false},
      {"no file", "", false},
  };
  for (const auto& c : cases) {
    LogRun run(c.options);
    run.Open();
    CDebugAgent::GetInstance()->Print(0, L"keyed");
    std::string debug = run.Debug();
    auto withGiven = debuglog::Decode(debug, parsed);
    auto withBuiltIn = debuglog::Decode(debug, kDebugLogKey);
    // Just one of the two keys may decode the message: the given one if it was honoured, otherwise
    // the built-in one. A malformed key is thus refused as a whole, not cut, padded or used in
    // part.
    EXPECT_EQ(withGiven.messages == std::vector<std::wstring>{L"keyed"}, c.honoured) << c.what;
    EXPECT_EQ(withBuiltIn.messages == std::vector<std::wstring>{L"keyed"}, !c.honoured) << c.what;
  }
}

TEST(DebugAgent, PrintsFromTwoThreadsStayWholeMessages) {
  LogRun run;
  run.Open();
  const int kEach = 3000;
  // Both threads count themselves in and wait for the other, so their calls overlap instead of one
  // finishing before the other starts.
  std::atomic<int> ready{0};
  auto printMany = [&ready](wchar_t tag) {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int k = 0; k < kEach; ++k)
      CDebugAgent::GetInstance()->Print(k % 2, L"%c%s %d\n", tag, L" thread message number", k);
  };
  std::thread other(printMany, L'B');
  printMany(L'A');
  other.join();
  auto decoded = debuglog::Decode(run.Debug(), kDebugLogKey);
  ASSERT_TRUE(decoded.ok);
  ASSERT_EQ(decoded.messages.size(), 2u * kEach);
  // The threads may interleave in any way, but each thread's own messages must keep their order,
  // so the next number is tracked per thread.
  int next[2] = {0, 0};
  for (const auto& message : decoded.messages) {
    int who = message[0] == L'A' ? 0 : 1;
    EXPECT_EQ(message, std::wstring(1, message[0]) + L" thread message number " + std::to_wstring(next[who]++) + L"\n");
  }
  // Report.log holds whole lines too: the odd-numbered messages of both threads, in order.
  std::string report = run.Report().substr(2);
  std::wstring text;
  for (size_t k = 0; k + 1 < report.size(); k += 2)
    text += static_cast<wchar_t>(static_cast<unsigned char>(report[k]) | (static_cast<unsigned char>(report[k + 1]) << 8));
  // Odd k are printed with level 1 and reach Report.log; each thread's numbers there run 1, 3, 5
  // and so on.
  int odd[2] = {1, 1};
  size_t start = 0, lines = 0;
  // The closing line feed and the end of the message give two breaks in a row, which mark the end
  // of a line here. Each thread adds 1500 lines, 3000 together, and start must reach the end of
  // the text, so no fragment is left over.
  for (size_t end; (end = text.find(L"\r\n\r\n", start)) != std::wstring::npos; start = end + 4, ++lines) {
    std::wstring line = text.substr(start, end - start);
    int who = line[0] == L'A' ? 0 : 1;
    EXPECT_EQ(line, std::wstring(1, line[0]) + L" thread message number " + std::to_wstring(odd[who]));
    odd[who] += 2;
  }
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(lines, size_t(kEach));
}

}  // namespace
