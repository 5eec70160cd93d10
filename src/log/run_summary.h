// The run record behind ZelvaneLog\Summary.json: the phases add what they
// found and did, and the driver writes it at the start of every run (the
// verdict "running") and again at its end. It holds no secret (never the
// Debug.log key).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process_wide.h"

struct RunSummary {
  struct Service {
    std::wstring registry;
    std::wstring file;
    const char* sign;  // "hiddenRegistry", "hiddenFile" or "readFileFailed"
  };
  struct WormThread {
    uint32_t threadId;
    uint32_t processId;
    std::wstring imagePath;  // of its process
    uint64_t startAddress;   // an address of the process's width
  };
  // What a patched entry held when the sweep found it, kept after a restore.
  struct HookEvidence {
    uint8_t foundBytes[5] = {};  // in the process's memory
    uint8_t fileBytes[5] = {};   // in the library file, relocated to the loaded base
    // Where a jump or call at the entry leads; false when it is none the sweep reads.
    bool hasJumpTarget = false;
    uint64_t jumpTarget = 0;
    // The file mapped at the target (its name after the last backslash); empty when none.
    std::wstring targetModule;
  };
  struct HookedExport {
    uint32_t processId;
    std::wstring imagePath;
    std::wstring library;  // the file name of the library that exports it
    std::wstring exportName;
    int restore;  // -1 not asked for (Clean=0), 1 restored, 0 failed
    HookEvidence evidence;
  };
  // What the hook sweep could not check: one export of one library, or a
  // whole process (no library).
  struct NotChecked {
    uint32_t processId;
    bool wholeProcess;
    std::wstring library;
    const char* reason;  // "fileDiffersFromImage", "entryOutsideImage", "headersUnreadable", "process64Bit"
  };
  struct Termination {
    uint32_t threadId;
    bool terminated;
  };
  struct EngineRun {
    std::vector<std::wstring> files;
    std::wstring commandLine;  // as handed to the system, started or not
    bool started;  // started and waited for
    uint32_t startError;  // when it did not start: why (a system error code)
    bool exitCodeRead;  // it ended and its exit code could be read
    uint32_t exitCode;
  };
  struct ServiceStart {
    std::wstring name;
    std::wstring displayName;
    bool started;
    const char* skipped;  // why it was not tried ("reported"); null when it was
  };
  struct Option {
    enum Kind { kNumber, kText, kBool };
    const char* name;
    Kind kind;
    int number;  // kNumber and kBool
    std::wstring text;
  };

  // Ties the record to the run that wrote it (handed over by a launcher).
  std::wstring runId;
  std::wstring computerName;
  std::wstring startTime;
  std::wstring endTime;
  std::wstring windowsVersion;
  // The full path of the Configuration.ini the run read; empty without one.
  std::wstring settingsFile;
  std::vector<Option> options;
  std::vector<std::wstring> warnings;
  // How many of the warnings say that a log or the record was not written.
  size_t outputWarnings = 0;
  // What the administrator should know that leaves the scan complete.
  std::vector<std::wstring> notices;
  std::vector<Service> services;
  std::vector<WormThread> wormThreads;
  std::vector<HookedExport> hookedExports;
  std::vector<NotChecked> notChecked;
  std::vector<Termination> terminations;
  std::vector<EngineRun> engineRuns;
  std::vector<std::wstring> filesNotHanded;
  std::vector<ServiceStart> serviceStarts;
  // Keys put back from the journal that an earlier, cut-short run left.
  std::vector<std::wstring> restoredKeys;
};

extern platform::ProcessWide<RunSummary> g_RunSummary;

// Prints a scan's warning at level 1 and records it (without its final line feed).
void ReportWarning(const wchar_t* text);
// The same for a warning that a log or the record could not be written.
void ReportOutputLost(const wchar_t* text);
// Prints a notice at level 1 and records it (without its final line feed);
// unlike a warning it leaves the verdict alone.
void ReportNotice(const wchar_t* text);

void RecordOption(const char* name, int number);
void RecordOption(const char* name, const wchar_t* text);
void RecordSwitch(const char* name, bool on);
void RecordWindowsVersion(const wchar_t* text);
void RecordRunId(const std::wstring& runId);
void RecordService(const std::wstring& registry, const std::wstring& file, const char* sign);
void RecordWormThread(uint32_t threadId, uint32_t processId, const wchar_t* imagePath, uint64_t startAddress);
// `restore`: -1 when no restore was asked for, else whether it worked.
void RecordHookedExport(uint32_t processId, const wchar_t* imagePath, const wchar_t* library, const wchar_t* exportName,
                        int restore, const RunSummary::HookEvidence& evidence);
// `library` nullptr: the whole process was not checked.
void RecordNotChecked(uint32_t processId, const wchar_t* library, const char* reason);
void RecordTermination(uint32_t threadId, bool terminated);
// Called right after the start was tried: when `started` is false, the last
// error is kept as the reason. `exitCode` nullptr: it could not be read (or
// the engine never started).
void RecordEngineRun(const std::vector<std::wstring>& files, const wchar_t* commandLine, bool started,
                     const uint32_t* exitCode);
// `fullPath` empty: the working folder holds no Configuration.ini.
void RecordSettingsFile(const std::wstring& fullPath);
void RecordFileNotHanded(const wchar_t* path);
void RecordServiceStart(const wchar_t* name, const wchar_t* displayName, bool started);
// A service the restart left stopped on purpose; `reason` as in ServiceStart::skipped.
void RecordServiceNotStarted(const wchar_t* name, const wchar_t* displayName, const char* reason);
void RecordRestoredKey(const std::wstring& fullPath);

// "2026-12-23T21:40:05Z": the system's clock, in UTC.
std::wstring UtcTimeNow();

// Starts the record: start time, computer name, and no summary left from an
// earlier run, so that a collector never takes it for this run's.
void BeginRunSummary();
// Deletes ZelvaneLog\Summary.json (and its temporary file) left by an
// earlier run, so that nobody takes it for the record of this one.
void RemoveEarlierSummary();
// Sets the end time and writes ZelvaneLog\Summary.json, with the verdict
// ("clean", "infected" or "incomplete") and the exit code, through a
// temporary file that is renamed over it. False when it could not be written.
bool WriteRunSummary(const char* verdict, int exitCode);
// The same with what is known while the run is under way: the verdict
// "running", no end time and no exit code, so that a run that never ends
// leaves a record that says so.
bool WriteRunningSummary();
