// The process's console: output bytes and queued input events.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "winsim/api/console.h"
#include "winsim/core/handle_table.h"

namespace winsim {

struct Console {
  // The standard handles of a console process; fixed values outside the
  // handle table, so they never count as leaked.
  static HANDLE InputHandle() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x3)); }
  static HANDLE OutputHandle() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7)); }
  static HANDLE ErrorHandle() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xB)); }
  static bool IsConsoleHandle(HANDLE handle) {
    return handle == InputHandle() || handle == OutputHandle() || handle == ErrorHandle();
  }

  // A console process started from a console window has one; FreeConsole
  // (or a test) clears this.
  bool attached = true;
  // Standard input comes from a file or pipe: its handle is then no console
  // input, while "CONIN$" still opens the console's own.
  bool inputRedirected = false;
  // Bytes written with WriteFile through the standard output handle, and
  // through the standard error handle.
  std::string output;
  std::string errorOutput;
  // Events ReadConsoleInputW returns, oldest first.
  std::deque<INPUT_RECORD> input;
  uint32_t inputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  uint32_t outputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

  void Detach() { attached = false; }
  void Push(const INPUT_RECORD& record) { input.push_back(record); }
  // A key-down and key-up pair for a character key ('a', 'X', '1', ' ', '\r').
  void PushCharacterKey(wchar_t character);
  // A key-down and key-up pair for a key without a character, such as
  // shift (0x10) or control (0x11), with its control-key state.
  void PushModifierKey(WORD virtualKey);
  // A key-down and key-up pair for an extended key without a character, such
  // as an arrow (0x25..0x28) or Delete (0x2E): ENHANCED_KEY in its state.
  void PushExtendedKey(WORD virtualKey);
  // One key event as given.
  void PushKeyEvent(bool keyDown, WORD virtualKey, wchar_t character, DWORD controlKeyState);
};

// A handle to the console's input opened by name ("CONIN$").
struct ConsoleInputHandle : KernelObject {
  const char* Kind() const override { return "console input CONIN$"; }
};

// CreateFileW of "CONIN$": a counted handle while a console is attached.
HANDLE OpenConsoleInput(DWORD creationDisposition);

}  // namespace winsim
