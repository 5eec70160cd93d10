/*
 * Drives the tool's RunSequence against a simulated machine and reads back what it left in the
 * files, the console and the open resources. A test arranges options and input first, Run() then
 * calls the tool on the caller's thread, and the readers decode the results. RunUntilKilled() puts
 * Run() on a second thread and shares a KillState with it, through which Kill() wakes the caller.
 */
#include "support/whole_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <future>
#include <iterator>
#include <thread>

#include "driver/run_sequence.h"
#include "platform/system_import_list.h"
#include "support/kept_outputs.h"
#include "support/left_open.h"
#include "support/models.h"

namespace support {

const wchar_t WholeRun::kReportLog[] = L"C:\\work\\ZelvaneLog\\Report.log";
const wchar_t WholeRun::kDebugLog[] = L"C:\\work\\ZelvaneLog\\Debug.log";

WholeRun::WholeRun() {
  machine.files.SetCurrentDirectory(L"C:\\work");
  AttachConsole(machine);
}

WholeRun::WholeRun(WholeRun& first) : machine(winsim::Machine::SameComputer{first.machine}) {
  machine.files.SetCurrentDirectory(L"C:\\work");
  AttachConsole(machine);
}

void WholeRun::WriteOptions(const std::string& iniBytes) {
  machine.files.PutFile(L"C:\\work\\Configuration.ini", iniBytes);
}

void WholeRun::QueueKeyPress(wchar_t character) {
  QueueCharacterKey(machine, character);
  // Nothing clears this flag, so an object queues a key by itself for its first Run() at most;
  // later runs rely on input still waiting or queued by the test.
  inputQueued_ = true;
}

int WholeRun::Run(const std::vector<std::wstring>& arguments) {
  if (!inputQueued_) QueueKeyPress();
  std::vector<std::wstring> texts = {L"KarvelonRemover.exe"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<wchar_t*> argv;
  // The command line the process was given, as GetCommandLineW returns it.
  std::wstring commandLine;
  for (auto& text : texts) {
    // The pointers go into the strings of texts, which is complete by now and must not grow before
    // RunSequence returns.
    argv.push_back(&text[0]);
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += text.find(L' ') == std::wstring::npos ? text : L"\"" + text + L"\"";
  }
  machine.processes.Self().commandLine = commandLine;
  argv.push_back(nullptr);
  const int exitCode = RunSequence(static_cast<int>(texts.size()), argv.data());
  std::string kept;
  // A run can end before it writes either file, so a missing one is passed over without a failure.
  if (machine.files.ReadBytes(L"C:\\work\\ZelvaneLog\\Summary.json", kept)) KeepOutput("Summary.json", kept);
  if (machine.files.ReadBytes(kDebugLog, kept)) KeepOutput("Debug.log", kept);
  return exitCode;
}

bool WholeRun::RunUntilKilled(const std::vector<std::wstring>& arguments) {
  // Shared ownership is needed because a killed run's thread stays blocked for good and still
  // holds its reference after this call has returned.
  auto state = std::make_shared<KillState>();
  kill_ = state;
  std::exception_ptr failure;
  std::thread runner([this, arguments, state, &failure] {
    try {
      Run(arguments);
    } catch (...) {
      // An exception that left the thread's function would terminate the program, so it is carried
      // over and thrown again on the caller's thread. The reference to the caller's local holds
      // because the caller waits until ended is set below, and a killed run never gets here.
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ended = true;
    state->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  state->changed.wait(lock, [&] { return state->killed || state->ended; });
  kill_.reset();
  if (state->ended) {
    lock.unlock();
    runner.join();
    if (failure) std::rethrow_exception(failure);
    return false;
  }
  lock.unlock();
  // The killed run's thread waits for ever and touches nothing again.
  runner.detach();
  machine.EndToolProcessAbruptly();
  return true;
}

void WholeRun::Kill() {
  // A copy, because RunUntilKilled() resets kill_ as soon as it wakes.
  std::shared_ptr<KillState> state = kill_;
  if (!state) {
    ADD_FAILURE() << "Kill() outside RunUntilKilled()";
    // The function may not return, so a call without a waiting caller ends the test program.
    std::abort();
  }
  {
    // The lock must be given up before the endless wait below, or RunUntilKilled() could never
    // wake.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->killed = true;
    state->changed.notify_all();
  }
  std::promise<void> never;
  std::future<void> forEver = never.get_future();
  for (;;) forEver.wait();
}

std::string WholeRun::ConsoleBytes() const { return ConsoleOutput(machine); }

std::string WholeRun::ReportBytes() const {
  std::string bytes;
  EXPECT_TRUE(machine.files.ReadBytes(kReportLog, bytes)) << "no Report.log";
  return bytes;
}

std::wstring WholeRun::ReportText() const { return DecodeUtf16Text(ReportBytes()); }

std::string WholeRun::DebugBytes() const {
  std::string bytes;
  EXPECT_TRUE(machine.files.ReadBytes(kDebugLog, bytes)) << "no Debug.log";
  return bytes;
}

std::vector<std::wstring> WholeRun::DebugMessages() const { return DecodeDebugLog(machine, DebugBytes()); }

namespace {

// A library the run holds for its whole life, whichever build loaded it.
bool IsHeldLibrary(const std::string& entry) {
#define KARVELON_HELD_ENTRY(name) std::wstring(L"library ") + name,
  const std::wstring held[] = {KARVELON_PULLED_IN_LIBRARIES(KARVELON_HELD_ENTRY)};
#undef KARVELON_HELD_ENTRY
  // The entry is widened byte by byte, which matches as long as the library names are ASCII.
  return std::find(std::begin(held), std::end(held), std::wstring(entry.begin(), entry.end())) != std::end(held);
}

}  // namespace

std::vector<std::string> WholeRun::LeftOpen() const {
  std::vector<std::string> open;
  // Log handles and held libraries are dropped however often they occur, while the two entries
  // below are forgiven once each, so a second catalog context still shows.
  for (const auto& entry : machine.OpenResources())
    if (!IsHandleTo(entry, kReportLog) && !IsHandleTo(entry, kDebugLog) && !IsHeldLibrary(entry)) open.push_back(entry);
  return LeftOpenBeyond(open, {winsim::kCatalogAdminContextEntry, winsim::kCryptoProviderEntry});
}

const wchar_t kEventSourceKey[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KarvelonRemover";

void RegisterToolEventSource(winsim::Machine& machine) {
  machine.registry.CreateKey(kEventSourceKey);
  machine.registry.SetString(kEventSourceKey, L"EventMessageFile", machine.processes.Self().imagePath);
  machine.registry.SetDword(kEventSourceKey, L"TypesSupported", 7);
}

std::map<std::wstring, std::string> WithoutEventSource(std::map<std::wstring, std::string> snapshot) {
  const std::wstring eventLogKey = L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog";
  // The prefix has no closing backslash, so the EventLog key itself goes along with everything
  // below it.
  for (auto entry = snapshot.begin(); entry != snapshot.end();)
    entry = entry->first.compare(0, eventLogKey.size(), eventLogKey) == 0 ? snapshot.erase(entry) : std::next(entry);
  return snapshot;
}

std::wstring DecodeUtf16Text(const std::string& bytes) {
  std::wstring text;
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE) {
    ADD_FAILURE() << "no UTF-16 byte-order mark";
    return text;
  }
  if (bytes.size() % 2) ADD_FAILURE() << "odd number of bytes in UTF-16 text";
  // Low byte first: after FF FE, the bytes 41 00 give 0x0041. An odd last byte has failed the test
  // above and is left out here.
  for (size_t k = 2; k + 1 < bytes.size(); k += 2)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[k]) | static_cast<unsigned char>(bytes[k + 1]) << 8);
  return text;
}

std::string SweepLine(uint32_t processId, const std::string& imagePath) {
  return "\r\nChecking Process : (" + std::to_string(processId) + ")" + imagePath + "\r\n";
}

std::string ToolSweepLine() {
  return SweepLine(500, winsim::kTool64Bit ? "C:\\work\\KarvelonRemover64.exe" : "C:\\work\\KarvelonRemover.exe");
}

}  // namespace support
