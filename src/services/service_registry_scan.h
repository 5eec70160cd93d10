// The walk of the Services key.
#pragma once
#include "services/suspicious_service.h"

// Walks HKLM\SYSTEM\CurrentControlSet\Services and appends every suspicious
// service. 1 when every entry was checked; 0, after a level-1 warning, when
// the key could not be walked or an entry could not be checked.
int SetSuspiciousFileList(SuspiciousServiceList& list);
