// What the service scan found, shared with the triage and the engine hand-off.
#pragma once
#include <list>
#include <string>

#include "platform/win32.h"

struct SuspiciousService {
  HKEY rootKey;
  std::wstring keyPath;
  std::wstring filePath;
  int hiddenRegistry;
};

using SuspiciousServiceList = std::list<SuspiciousService>;
