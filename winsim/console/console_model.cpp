// Helpers that queue console input the way a keyboard produces it.
#include "winsim/console/console.h"

namespace winsim {

namespace {

WORD VirtualKeyOf(wchar_t character) {
  if (character >= L'a' && character <= L'z') return static_cast<WORD>(character - (L'a' - L'A'));
  if ((character >= L'A' && character <= L'Z') || (character >= L'0' && character <= L'9')) return character;
  if (character == L' ') return 0x20;      // VK_SPACE
  if (character == L'\r') return 0x0D;     // VK_RETURN
  if (character == L'\x1b') return 0x1B;   // VK_ESCAPE
  if (character == L'\b') return 0x08;     // VK_BACK
  if (character == L'\t') return 0x09;     // VK_TAB
  return 0;
}

DWORD ModifierState(WORD virtualKey) {
  switch (virtualKey) {
    case 0x10: return SHIFT_PRESSED;      // VK_SHIFT
    case 0x11: return LEFT_CTRL_PRESSED;  // VK_CONTROL
    case 0x12: return LEFT_ALT_PRESSED;   // VK_MENU
    default: return 0;
  }
}

}  // namespace

void Console::PushKeyEvent(bool keyDown, WORD virtualKey, wchar_t character, DWORD controlKeyState) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = keyDown ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = controlKeyState;
  input.push_back(record);
}

void Console::PushCharacterKey(wchar_t character) {
  bool upper = character >= L'A' && character <= L'Z';
  DWORD state = upper ? SHIFT_PRESSED : 0;
  PushKeyEvent(true, VirtualKeyOf(character), character, state);
  PushKeyEvent(false, VirtualKeyOf(character), character, state);
}

void Console::PushModifierKey(WORD virtualKey) {
  // The state of the press shows the modifier down; the release shows it up.
  PushKeyEvent(true, virtualKey, 0, ModifierState(virtualKey));
  PushKeyEvent(false, virtualKey, 0, 0);
}

void Console::PushExtendedKey(WORD virtualKey) {
  PushKeyEvent(true, virtualKey, 0, ENHANCED_KEY);
  PushKeyEvent(false, virtualKey, 0, ENHANCED_KEY);
}

}  // namespace winsim
