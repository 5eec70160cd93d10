// Configuration.ini, section "options", and the thread scan's pairs.
#pragma once
#include <string>
#include <vector>

struct RunOptions {
  int Clean;
  int RestartService;
  wchar_t Process[260];
  wchar_t CmdLine[260];
  // 1: the exit code tells the outcome (driver/exit_code.h); else it is 0.
  int ExitCodes;
};

// Stores 1 when the key's text is exactly "1", else 0.
void ReadOptionFlag(const wchar_t* keyName, int* value);
// Stores the key's text, or `defaultText` when the key is absent; always terminated.
void ReadOptionString(const wchar_t* keyName, const wchar_t* defaultText, wchar_t* destination);

// Reads the options in their order.
void ReadRunOptions(RunOptions& options);

// Names the options file the run reads (its full path, or that there is
// none) in Debug.log and in the run record.
void NoteSettingsFile();

struct ScanPair {
  std::wstring imageName;
  std::wstring commandLineText;
};
std::vector<ScanPair> FormScanPairs(const RunOptions& options);
