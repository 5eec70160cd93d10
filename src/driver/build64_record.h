// The 64-bit build's run record, as the launcher reads it once that build
// has ended: its exit code counts only with the record of this very run.
#pragma once
#include <string>

#include "platform/win32.h"

// Why ZelvaneLog\Summary.json is not the record of run `runId` by this
// release's 64-bit build, ended with `exitCode`; empty when it is.
std::wstring WhyNotThisRunsRecord(const std::wstring& runId, DWORD exitCode);
