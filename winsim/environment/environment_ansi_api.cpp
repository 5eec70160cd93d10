// ExpandEnvironmentStringsA: the wide expansion, read and written in the ANSI
// code page. In 1252 a character is one byte, so the counts are the same.
#include <string>

#include "winsim/core/code_page.h"
#include "winsim/core/internal.h"
#include "winsim/core/unmodeled.h"
#include "winsim/win32.h"

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
  if (!source) winsim::Unmodeled("ExpandEnvironmentStringsA without a source");
  if (size && !destination) winsim::Unmodeled("ExpandEnvironmentStringsA with a size but no buffer");
  std::wstring wide = winsim::WideFromAnsi(source);
  // The size probe sets the last error; a successful call leaves it alone.
  DWORD saved = GetLastError();
  DWORD needed = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
  std::wstring expanded(needed, L'\0');
  ExpandEnvironmentStringsW(wide.c_str(), &expanded[0], needed);
  expanded.resize(needed - 1);
  SetLastError(saved);
  std::string bytes = winsim::AnsiFromWide(expanded);
  needed = static_cast<DWORD>(bytes.size() + 1);
  if (needed > size) {
    // As the wide form: the beginning that fits, terminated, and the size needed.
    if (size) {
      bytes.copy(destination, size - 1);
      destination[size - 1] = 0;
    }
    return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, needed);
  }
  bytes.copy(destination, bytes.size());
  destination[bytes.size()] = 0;
  return needed;
}
