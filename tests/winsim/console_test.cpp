// The console: standard handles, output bytes, input events, FreeConsole.
#include <gtest/gtest.h>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;

TEST(Console, WritesThroughTheOutputHandleAppendBytes) {
  winsim::Machine machine;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  EXPECT_EQ(out, GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_NE(out, GetStdHandle(STD_INPUT_HANDLE));
  DWORD written = kMarker;
  EXPECT_TRUE(WriteFile(out, "one\r\n", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(WriteFile(out, "\xFF?", 2, &written, nullptr));
  EXPECT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), "err", 3, &written, nullptr));
  EXPECT_EQ(machine.console.output, "one\r\n\xFF?");
  EXPECT_EQ(machine.console.errorOutput, "err");
  // Standard handles are not the product's to close, so they are no leak.
  EXPECT_TRUE(machine.OpenResources().empty());
  SetLastError(kMarker);
  EXPECT_EQ(GetStdHandle(static_cast<DWORD>(-13)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Console, InputEventsComeInTheOrderQueued) {
  winsim::Machine machine;
  machine.console.PushModifierKey(0x10);  // shift alone
  machine.console.PushExtendedKey(0x26);  // up arrow
  machine.console.PushCharacterKey(L'Q');
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  INPUT_RECORD records[8];
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleInputW(in, records, 3, &read));
  ASSERT_EQ(read, 3u);
  EXPECT_EQ(records[0].EventType, KEY_EVENT);
  EXPECT_TRUE(records[0].Event.KeyEvent.bKeyDown);
  EXPECT_EQ(records[0].Event.KeyEvent.wVirtualKeyCode, 0x10);
  EXPECT_EQ(records[0].Event.KeyEvent.uChar.UnicodeChar, 0);
  EXPECT_EQ(records[0].Event.KeyEvent.dwControlKeyState, DWORD(SHIFT_PRESSED));
  EXPECT_FALSE(records[1].Event.KeyEvent.bKeyDown);
  EXPECT_TRUE(records[2].Event.KeyEvent.bKeyDown);
  EXPECT_EQ(records[2].Event.KeyEvent.wVirtualKeyCode, 0x26);
  EXPECT_EQ(records[2].Event.KeyEvent.dwControlKeyState, DWORD(ENHANCED_KEY));
  ASSERT_TRUE(ReadConsoleInputW(in, records, 8, &read));
  ASSERT_EQ(read, 3u);
  EXPECT_FALSE(records[0].Event.KeyEvent.bKeyDown);
  EXPECT_TRUE(records[1].Event.KeyEvent.bKeyDown);
  EXPECT_EQ(records[1].Event.KeyEvent.uChar.UnicodeChar, L'Q');
  EXPECT_EQ(records[1].Event.KeyEvent.wVirtualKeyCode, 'Q');
  EXPECT_FALSE(records[2].Event.KeyEvent.bKeyDown);
  // Nothing left: a real console would wait for ever.
  EXPECT_THROW(ReadConsoleInputW(in, records, 1, &read), winsim::UnmodeledCall);
}

TEST(Console, ModesAreKeptPerHandle) {
  winsim::Machine machine;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = kMarker;
  ASSERT_TRUE(GetConsoleMode(in, &mode));
  EXPECT_EQ(mode, DWORD(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  EXPECT_TRUE(SetConsoleMode(in, 0));
  EXPECT_TRUE(GetConsoleMode(in, &mode));
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(machine.console.inputMode, 0u);
  EXPECT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode));
  EXPECT_EQ(mode, DWORD(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
  SetLastError(kMarker);
  EXPECT_FALSE(GetConsoleMode(reinterpret_cast<HANDLE>(0x1234), &mode));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Console, ConinOpensTheConsoleInputAlsoWhenStandardInputIsRedirected) {
  winsim::Machine machine;
  machine.console.inputRedirected = true;
  machine.console.PushCharacterKey(L'k');
  INPUT_RECORD record;
  DWORD read = kMarker;
  SetLastError(kMarker);
  EXPECT_FALSE(ReadConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &read));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  HANDLE console = CreateFileW(L"conin$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  EXPECT_EQ(machine.OpenResources().size(), 1u);  // counted, unlike the standard handles
  DWORD mode = kMarker;
  EXPECT_TRUE(GetConsoleMode(console, &mode));
  EXPECT_EQ(mode, machine.console.inputMode);
  ASSERT_TRUE(ReadConsoleInputW(console, &record, 1, &read));
  EXPECT_EQ(record.Event.KeyEvent.uChar.UnicodeChar, L'k');
  EXPECT_TRUE(CloseHandle(console));
  EXPECT_TRUE(machine.OpenResources().empty());

  FreeConsole();
  SetLastError(kMarker);
  EXPECT_EQ(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Console, AfterFreeConsoleTheOldHandlesFailAtOnce) {
  winsim::Machine machine;
  machine.console.PushCharacterKey(L'x');
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  SetLastError(kMarker);
  EXPECT_TRUE(FreeConsole());
  EXPECT_FALSE(machine.console.attached);
  EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), in);

  DWORD count = kMarker;
  SetLastError(kMarker);
  EXPECT_FALSE(WriteFile(out, "lost", 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(machine.console.output, "");
  INPUT_RECORD record;
  SetLastError(kMarker);
  EXPECT_FALSE(ReadConsoleInputW(in, &record, 1, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  DWORD mode;
  SetLastError(kMarker);
  EXPECT_FALSE(GetConsoleMode(in, &mode));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  SetLastError(kMarker);
  EXPECT_FALSE(SetConsoleMode(in, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  SetLastError(kMarker);
  EXPECT_FALSE(FreeConsole());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
