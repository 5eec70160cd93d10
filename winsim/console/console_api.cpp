// The console functions over Machine::console.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

using winsim::Console;
using winsim::Machine;

namespace {

// The standard input handle while it is not redirected, or a "CONIN$" handle.
bool IsConsoleInput(HANDLE handle) {
  Machine& machine = Machine::Current();
  if (handle == Console::InputHandle()) return !machine.console.inputRedirected;
  return machine.handles.Get<winsim::ConsoleInputHandle>(winsim::HandleValue(handle)) != nullptr;
}

bool IsConsoleOutput(HANDLE handle) { return handle == Console::OutputHandle() || handle == Console::ErrorHandle(); }

}  // namespace

namespace winsim {

HANDLE OpenConsoleInput(DWORD creationDisposition) {
  if (creationDisposition != OPEN_EXISTING) Unmodeled("CreateFileW of CONIN$ other than OPEN_EXISTING");
  Machine& machine = Machine::Current();
  // Without a console there is nothing to open (the same error its functions give then).
  if (!machine.console.attached) return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  return ToHandle(machine.handles.Insert(std::make_shared<ConsoleInputHandle>()));
}

}  // namespace winsim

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
  if (!IsConsoleInput(input) || !console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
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
  bool input = IsConsoleInput(handle);
  if ((!input && !IsConsoleOutput(handle)) || !console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!mode) winsim::Unmodeled("GetConsoleMode without a mode");
  *mode = input ? console.inputMode : console.outputMode;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE handle, DWORD mode) {
  Console& console = Machine::Current().console;
  bool input = IsConsoleInput(handle);
  if ((!input && !IsConsoleOutput(handle)) || !console.attached) return winsim::Fail(ERROR_INVALID_HANDLE, FALSE);
  (input ? console.inputMode : console.outputMode) = mode;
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
