#include "services/query_reg_string.h"

int QueryRegString(HKEY key, const wchar_t* valueName, wchar_t (&buffer)[260]) {
  // Byte size of 259 UTF-16 units, so that the last unit always stays zero.
  DWORD size = 259 * 2;
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
    return 0;
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
