// The few places where the test support meets the console model, the file
// handles' leak descriptions and the Debug.log decoder.
#pragma once
#include <string>
#include <vector>

#include "winsim/machine.h"

namespace support {

void AttachConsole(winsim::Machine& machine);
void QueueCharacterKey(winsim::Machine& machine, wchar_t character);
std::string ConsoleOutput(const winsim::Machine& machine);
// True for the leak-report line of an open handle to Report.log or Debug.log.
bool IsLogFileHandle(const std::string& entry);
// A test failure when the bytes do not decode.
std::vector<std::wstring> DecodeDebugLog(const std::string& bytes);

}  // namespace support
