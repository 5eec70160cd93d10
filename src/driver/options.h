// Configuration.ini, section "options", and the thread scan's pairs.
#pragma once
#include <string>
#include <vector>

struct RunOptions {
  int Clean;
  int RestartService;
  // Whole, however long: every name of the list takes part in the scan.
  std::wstring Process;
  std::wstring CmdLine;
  // 1: the exit code tells the outcome (driver/exit_code.h); else it is 0.
  int ExitCodes;
  // 1 (also when absent): the run's events go to the Windows event log.
  int EventLog;
  // What the administrator should know about the file (an unknown key, a
  // flag that is not 0 or 1, an unusable key): whole lines, in file order,
  // kept until the logs are open.
  std::vector<std::wstring> notices;
};

// 1 when the flag's text is exactly "1" (or, absent, its default is), else 0.
// Only for a flag of the table (driver/option_table.h).
int ReadOptionFlag(const wchar_t* keyName);

// Reads every option of the table, and the notices about the file.
void ReadRunOptions(RunOptions& options);

// Names the options file the run reads (its full path, or that there is
// none) in Debug.log and in the run record.
void NoteSettingsFile();
// Prints each notice at level 1 and records it; the scan stays complete.
void ReportSettingsNotices(const RunOptions& options);

struct ScanPair {
  std::wstring imageName;
  std::wstring commandLineText;
};
std::vector<ScanPair> FormScanPairs(const RunOptions& options);
