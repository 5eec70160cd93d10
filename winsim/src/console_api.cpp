// The console functions over Machine::console.
#include "winsim/machine.h"
#include "winsim/win32.h"

using winsim::Console;
using winsim::Machine;

HANDLE GetStdHandle(DWORD stdHandle) {
  // The values stay the same after FreeConsole; using them then fails.
  switch (stdHandle) {
    case STD_INPUT_HANDLE: return Console::InputHandle();
    case STD_OUTPUT_HANDLE: return Console::OutputHandle();
    case STD_ERROR_HANDLE: return Console::ErrorHandle();
    default: return winsim::Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  }
}

BOOL FreeConsole() {
  Console& console = Machine::Current().console;
  if (!console.attached) return winsim::Fail(ERROR_INVALID_PARAMETER, FALSE);
  console.attached = false;
  return TRUE;
}

BOOL ReadConsoleInputW(HANDLE input, PINPUT_RECORD buffer, DWORD length, LPDWORD eventsRead) {
  Console& console = Machine::Current().console;
  if (input != Console::InputHandle() || !console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!buffer || !eventsRead || length == 0) winsim::Unmodeled("ReadConsoleInputW without room for an event");
  if (console.input.empty())
    winsim::Unmodeled("ReadConsoleInputW on an empty input queue: the process would wait for a key forever");
  DWORD count = 0;
  while (count < length && !console.input.empty()) {
    buffer[count++] = console.input.front();
    console.input.pop_front();
  }
  *eventsRead = count;
  return TRUE;
}

BOOL GetConsoleMode(HANDLE handle, LPDWORD mode) {
  Console& console = Machine::Current().console;
  if (!Console::IsConsoleHandle(handle) || !console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!mode) winsim::Unmodeled("GetConsoleMode without a mode");
  *mode = handle == Console::InputHandle() ? console.inputMode : console.outputMode;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE handle, DWORD mode) {
  Console& console = Machine::Current().console;
  if (!Console::IsConsoleHandle(handle) || !console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  (handle == Console::InputHandle() ? console.inputMode : console.outputMode) = mode;
  return TRUE;
}

namespace winsim {

// WriteFile on a standard handle: the bytes join the console's output.
BOOL WriteConsoleHandle(HANDLE handle, const void* buffer, DWORD bytes, LPDWORD written) {
  Console& console = Machine::Current().console;
  if (written) *written = 0;
  if (!console.attached || handle == Console::InputHandle()) return Fail(ERROR_INVALID_HANDLE, FALSE);
  std::string& sink = handle == Console::OutputHandle() ? console.output : console.errorOutput;
  sink.append(static_cast<const char*>(buffer), bytes);
  if (written) *written = bytes;
  return TRUE;
}

}  // namespace winsim
