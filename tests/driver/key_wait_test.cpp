// The wait for one key press at the end of a run.
#include <gtest/gtest.h>

#include <vector>

#include "driver/key_wait.h"
#include "support/models.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

INPUT_RECORD Key(bool down, WORD virtualKey, wchar_t character) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  return record;
}

INPUT_RECORD Mouse() {
  INPUT_RECORD record{};
  record.EventType = MOUSE_EVENT;
  record.Event.MouseEvent.dwButtonState = 1;
  return record;
}

const WORD kShift = 0x10, kControl = 0x11, kAlt = 0x12, kCapsLock = 0x14, kF1 = 0x70, kLeft = 0x25, kX = 0x58;

TEST(KeyWait, EndsAtTheFirstKeyDownThatGivesACharacterOrAnExtendedCode) {
  struct {
    const char* what;
    std::vector<INPUT_RECORD> ignored;
    INPUT_RECORD press;
  } cases[] = {
      {"a character", {}, Key(true, kX, L'x')},
      {"after modifiers",
       {Key(true, kShift, 0), Key(true, kControl, 0), Key(true, kAlt, 0), Key(true, kCapsLock, 0),
        Key(false, kShift, 0)},
       Key(true, kX, L'X')},
      {"after a key-up and a mouse click", {Key(false, kX, L'x'), Mouse()}, Key(true, kX, L'x')},
      {"a function key", {Key(true, kShift, 0)}, Key(true, kF1, 0)},
      {"an arrow key", {}, Key(true, kLeft, 0)},
      {"Ctrl+C", {Key(true, kControl, 0)}, Key(true, 0x43, 3)},
  };
  for (const auto& c : cases) {
    winsim::Machine machine;
    support::AttachConsole(machine);
    for (const auto& record : c.ignored) support::PushInput(machine, record);
    support::PushInput(machine, c.press);
    support::PushInput(machine, Key(false, c.press.Event.KeyEvent.wVirtualKeyCode, 0));
    const DWORD mode = machine.console.inputMode;
    WaitForKeyPress();
    EXPECT_EQ(machine.console.inputMode, mode) << c.what << ": console mode not given back";
    // Everything up to the press is read, nothing after it.
    EXPECT_EQ(support::PendingInput(machine), 1u) << c.what;
    EXPECT_TRUE(machine.OpenResources().empty()) << c.what;
  }
}

TEST(KeyWait, ModifiersKeyUpsAndMouseEventsDoNotEndTheWait) {
  winsim::Machine machine;
  support::AttachConsole(machine);
  for (const auto& record : {Key(true, kShift, 0), Key(false, kShift, 0), Key(false, kX, L'x'), Mouse()})
    support::PushInput(machine, record);
  // Still waiting once the queue is empty: the console model refuses to block.
  EXPECT_THROW(WaitForKeyPress(), winsim::UnmodeledCall);
  EXPECT_EQ(support::PendingInput(machine), 0u);
}

TEST(KeyWait, StandardInputFromAFileStillWaitsForAKeyOnTheConsole) {
  winsim::Machine machine;
  support::AttachConsole(machine);
  machine.console.inputRedirected = true;  // KarvelonRemover.exe < answers.txt
  support::PushInput(machine, Key(true, kX, L'x'));
  support::PushInput(machine, Key(false, kX, L'x'));
  WaitForKeyPress();
  EXPECT_EQ(support::PendingInput(machine), 1u);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(KeyWait, ReturnsAtOnceWithoutAConsole) {
  winsim::Machine machine;
  support::AttachConsole(machine);
  support::PushInput(machine, Key(true, kX, L'x'));
  FreeConsole();
  WaitForKeyPress();
  EXPECT_EQ(support::PendingInput(machine), 1u);
}

}  // namespace
