#include "platform/console.h"

#include "platform/process_wide.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace platform {
namespace {

ProcessWide<bool> g_ConsoleDetached;

}  // namespace

void DetachFromConsole() {
  FreeConsole();
  g_ConsoleDetached.get() = true;
}

void WriteConsoleText(const wchar_t* text, size_t length) {
  if (g_ConsoleDetached.get()) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || length == 0) return;
  char chunk[512];
  size_t used = 0;
  auto flush = [&] {
    DWORD written = 0;
    if (used) WriteFile(out, chunk, static_cast<DWORD>(used), &written, nullptr);
    used = 0;
  };
  for (size_t k = 0; k < length; ++k) {
    unsigned unit = static_cast<unsigned>(text[k]) & 0xFFFF;
    if (used + 2 > sizeof chunk) flush();
    if (unit == L'\n') chunk[used++] = '\r';
    chunk[used++] = unit > 255 ? '?' : static_cast<char>(unit);
  }
  flush();
}

void WriteConsoleText(const wchar_t* text) { WriteConsoleText(text, TextLength(text)); }

}  // namespace platform
