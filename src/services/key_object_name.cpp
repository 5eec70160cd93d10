#include "services/key_object_name.h"

#include "platform/text.h"

int BuildKeyObjectName(HKEY rootKey, const wchar_t* subKey, wchar_t (&name)[kKeyObjectNameUnits]) {
  const wchar_t* prefix = nullptr;
  if (rootKey == HKEY_LOCAL_MACHINE) prefix = L"MACHINE\\";
  else if (rootKey == HKEY_CLASSES_ROOT) prefix = L"CLASSES_ROOT\\";
  else if (rootKey == HKEY_CURRENT_USER) prefix = L"CURRENT_USER\\";
  else if (rootKey == HKEY_USERS) prefix = L"USERS\\";
  if (!prefix) return 0;
  const size_t limit = kKeyObjectNameUnits - 1;
  size_t prefixLength = platform::CopyCut(name, prefix, limit);
  // A cut name would be another key's: its owner must never change for this one.
  if (platform::TextLength(subKey) > limit - prefixLength) {
    name[0] = 0;
    return 0;
  }
  platform::AppendCut(name, subKey, limit - prefixLength);
  return 1;
}
