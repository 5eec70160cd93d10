// The few places where the test support meets the console model, the leak
// descriptions of file handles and the Debug.log decoder.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace support {

void AttachConsole(winsim::Machine& machine);
// One console input event as given, after those already queued.
void PushInput(winsim::Machine& machine, const INPUT_RECORD& record);
// A key-down and key-up pair for a character key.
void QueueCharacterKey(winsim::Machine& machine, wchar_t character);
// Console input events not read yet.
size_t PendingInput(const winsim::Machine& machine);
std::string ConsoleOutput(const winsim::Machine& machine);

// True for the leak-report line of an open handle to this file (full path).
bool IsHandleTo(const std::string& entry, const std::wstring& fullPath);

// Debug.log's messages, deciphered with the key the tool used: [options]
// DebugLogKey of the working folder's Configuration.ini, else the built-in
// one. A file that does not decode fails the test (with the messages before
// the damage returned).
std::vector<std::wstring> DecodeDebugLog(const winsim::Machine& machine, const std::string& bytes);

}  // namespace support
