// ExpandEnvironmentStringsW, GetEnvironmentVariableW and SetEnvironmentVariableW
// over Machine::environment.
#include <string>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// Each %NAME% of a defined variable becomes its value. An undefined name and
// an empty one ("%%") stay as written, both signs included, and the scan goes
// on after them; a "%" without a closing one stays too.
std::wstring Expand(const Environment& environment, const wchar_t* source) {
  std::wstring out;
  const wchar_t* p = source;
  while (*p) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    const wchar_t* close = p + 1;
    while (*close && *close != L'%') ++close;
    if (!*close) {
      out.append(p, close);
      break;
    }
    std::wstring value;
    if (close > p + 1 && environment.Get(std::wstring(p + 1, close), value)) {
      out += value;
      p = close + 1;
    } else {
      out.append(p, close + 1);
      p = close + 1;
    }
  }
  return out;
}

}  // namespace
}  // namespace winsim

using winsim::Machine;

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (!source) winsim::Unmodeled("ExpandEnvironmentStringsW without a source");
  if (size && !destination) winsim::Unmodeled("ExpandEnvironmentStringsW with a size but no buffer");
  std::wstring expanded = winsim::Expand(Machine::Current().environment, source);
  DWORD needed = static_cast<DWORD>(expanded.size() + 1);
  if (needed > size) {
    // The beginning that fits stays in the buffer, terminated.
    if (size) {
      expanded.copy(destination, size - 1);
      destination[size - 1] = 0;
    }
    return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, needed);
  }
  expanded.copy(destination, expanded.size());
  destination[expanded.size()] = 0;
  return needed;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) winsim::Unmodeled("GetEnvironmentVariableW without a name");
  if (size && !buffer) winsim::Unmodeled("GetEnvironmentVariableW with a size but no buffer");
  std::wstring value;
  if (!Machine::Current().environment.Get(name, value)) return winsim::Fail(ERROR_ENVVAR_NOT_FOUND, 0u);
  // Too small: the size needed, terminator included; the buffer is not written.
  if (value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
  value.copy(buffer, value.size());
  buffer[value.size()] = 0;
  // An empty value gives 0 without touching the last error.
  return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) winsim::Unmodeled("SetEnvironmentVariableW without a name");
  for (const wchar_t* p = name; *p; ++p)
    if (*p == L'=') winsim::Unmodeled("SetEnvironmentVariableW with '=' in the name");
  auto& environment = Machine::Current().environment;
  if (!value) {
    if (!environment.Has(name)) winsim::Unmodeled("SetEnvironmentVariableW removing a variable that is not set");
    environment.Remove(name);
    return TRUE;
  }
  environment.Set(name, value);
  return TRUE;
}
