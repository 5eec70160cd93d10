// Whole runs of the tool on a simulated machine, for tests of every folder.
//
//   support::WholeRun run;                        // a standard machine, see below
//   run.WriteOptions("[options]\r\nClean=1\r\n");  // C:\work\Configuration.ini
//   run.machine.registry...                        // arrange anything else
//   EXPECT_EQ(run.Run({L"-s"}), 0);                // RunSequence(argc, argv)
//   EXPECT_EQ(run.ConsoleBytes(), "Scanning, please wait...\r\n...");
//   EXPECT_EQ(run.ReportText(), L"...\r\n");       // Report.log after its BOM
//   EXPECT_EQ(run.DebugMessages(), (std::vector<std::wstring>{L"...", ...}));
//   EXPECT_THAT(run.LeftOpen(), testing::IsEmpty());
//
// The standard machine: current directory C:\work (the working folder that
// holds Configuration.ini and the logs), a console attached, and the default
// administrator token (winsim::Token as constructed; call
// machine.token.MakeStandardUser() for a standard user's run).
//
// The run ends with a key wait. Run() queues one key press ('x') first unless
// the test queued console input of its own (QueueKeyPress, or
// support::PushInput / machine.console's helpers followed by
// NoteInputQueued()); a detached console needs none. A run that reaches the
// key wait with an empty console queue throws winsim::UnmodeledCall.
//
// Everything the tool did stays in `machine` for further checks. One WholeRun
// is one process: the product's process-wide objects live and die with it.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/models.h"
#include "winsim/machine/machine.h"

namespace support {

class WholeRun {
 public:
  WholeRun();
  // A second run of the tool on the same computer, started while `first`'s
  // run is in progress (from a program it waits for, say): a machine of its
  // own that shares first's named objects, with its own working folder C:\work.
  explicit WholeRun(WholeRun& first);

  winsim::Machine machine;

  // Writes C:\work\Configuration.ini with exactly these bytes.
  void WriteOptions(const std::string& iniBytes);
  // Queues a key-down and key-up pair for a character key.
  void QueueKeyPress(wchar_t character = L'x');
  // Tells Run() that the test queued its own console input.
  void NoteInputQueued() { inputQueued_ = true; }

  // RunSequence with argv[0] "KarvelonRemover.exe" and then `arguments`;
  // returns its exit code.
  int Run(const std::vector<std::wstring>& arguments = {});

  // Run() on a thread of its own until a machine hook calls Kill() on that
  // thread: the run stops there for good, as a killed process does (no
  // destructor runs, no buffer is written out), and the machine keeps what
  // it had done (winsim::Machine::EndToolProcessAbruptly). The next Run()
  // is a new process of the tool on the same computer. True when the run was
  // killed; false when it ran to its end.
  //
  //   run.machine.onChange = [&](const std::wstring& change) {
  //     if (change.rfind(L"RegSetKeySecurity", 0) == 0) run.Kill();
  //   };
  //   ASSERT_TRUE(run.RunUntilKilled());
  //   run.machine.onChange = nullptr;
  //   EXPECT_EQ(run.Run(), 0);
  bool RunUntilKilled(const std::vector<std::wstring>& arguments = {});
  // From a hook on the run's thread: never returns.
  [[noreturn]] void Kill();

  // Bytes written to the console (standard output).
  std::string ConsoleBytes() const;
  // ZelvaneLog\Report.log as bytes, and its UTF-16 units after the BOM
  // (line breaks stay CR LF). A missing file or a bad BOM fails the test.
  std::string ReportBytes() const;
  std::wstring ReportText() const;
  // ZelvaneLog\Debug.log decoded into its messages, in order; a file that
  // does not decode fails the test.
  std::string DebugBytes() const;
  std::vector<std::wstring> DebugMessages() const;
  // Handles and local blocks still open, other than what a run keeps to its
  // process's end: the two log files, the libraries that system libraries
  // pull in (held from the start), and the one catalog administrator
  // context and load of the crypto provider that the trust calls hold.
  std::vector<std::string> LeftOpen() const;

  static const wchar_t kReportLog[];
  static const wchar_t kDebugLog[];

 private:
  struct KillState {
    std::mutex mutex;
    std::condition_variable changed;
    bool killed = false;
    bool ended = false;
  };
  bool inputQueued_ = false;
  std::shared_ptr<KillState> kill_;
};

// The console line the hook sweep gives a process it opened ("\r\nChecking
// Process : (id)path\r\n"); Report.log holds the same with one more "\r\n".
std::string SweepLine(uint32_t processId, const std::string& imagePath);
// That line for the standard machine's own process, the tool's (500; the
// 64-bit build's file is KarvelonRemover64.exe).
std::string ToolSweepLine();

// The tool's event source as an earlier run left it: EventMessageFile the
// tool's own image path (REG_SZ), TypesSupported 7.
extern const wchar_t kEventSourceKey[];
void RegisterToolEventSource(winsim::Machine& machine);

// A registry security snapshot without the keys of the tool's event source,
// which a run registers when they are missing.
std::map<std::wstring, std::string> WithoutEventSource(std::map<std::wstring, std::string> snapshot);

// UTF-16LE bytes after a leading FF FE, as units; a test failure when the
// bytes do not start with the mark or have an odd length.
std::wstring DecodeUtf16Text(const std::string& bytes);

}  // namespace support
