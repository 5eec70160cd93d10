// The tool's source in the Application event log: its registration names
// the program file whose message table holds the events' texts.
#pragma once
#include "platform/win32.h"

extern const wchar_t kEventSourceName[];

// Writes EventMessageFile (this program's full path, REG_SZ) and
// TypesSupported (7) under the source's key when the key is missing, names
// another file, or lacks the types; a registration naming this program is
// kept. ERROR_SUCCESS, or the error that stopped it.
LONG RegisterEventMessageFile();
