// The run id: what ties the 64-bit build's run record to the launcher that
// started it. The launcher makes one and hands it over in the environment;
// a program that finds one there was started by a launcher.
#pragma once
#include <string>

// The environment variable that carries the launcher's run id.
extern const wchar_t kLauncherRunIdVariable[];

// A new run id from the performance counter (the time since the system
// started, finely), the process id and where this process's stack lies, as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::wstring MakeRunId();

// Whether this process was started by a launcher, and the run id it was
// handed (empty when the value is no run id of ours).
bool HandedRunId(std::wstring& runId);
