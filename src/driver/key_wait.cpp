#include "driver/key_wait.h"

#include "platform/owner.h"
#include "platform/win32.h"

namespace {

// Keys without a character that a raw single-key read still returns, as an
// extended code: navigation keys, Insert, Delete and the function keys.
bool HasExtendedCode(WORD virtualKey) {
  return (virtualKey >= 0x21 && virtualKey <= 0x28) ||  // Page Up .. Down arrow
         virtualKey == 0x2D || virtualKey == 0x2E ||    // Insert, Delete
         (virtualKey >= 0x70 && virtualKey <= 0x7B);    // F1 .. F12
}

bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  return record.Event.KeyEvent.uChar.UnicodeChar != 0 || HasExtendedCode(record.Event.KeyEvent.wVirtualKeyCode);
}

}  // namespace

void WaitForKeyPress() {
  // The console's own input, also when standard input is redirected; there
  // is none without a console (silent mode), and the wait ends at once.
  platform::UniqueHandle console(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  if (!console) return;
  HANDLE input = console.Get();
  // Raw mode: Ctrl+C arrives as a key instead of ending the process.
  DWORD savedMode = 0;
  bool haveMode = GetConsoleMode(input, &savedMode) != 0;
  if (haveMode) SetConsoleMode(input, 0);
  for (;;) {
    INPUT_RECORD record;
    DWORD eventsRead = 0;
    // A console that goes away ends the wait instead of spinning.
    if (!ReadConsoleInputW(input, &record, 1, &eventsRead)) break;
    if (eventsRead == 1 && IsKeyPress(record)) break;
  }
  if (haveMode) SetConsoleMode(input, savedMode);
}
