// The walk of the Services key.
#pragma once
#include "services/suspicious_service.h"

// Walks HKLM\SYSTEM\CurrentControlSet\Services and appends every suspicious service.
int SetSuspiciousFileList(SuspiciousServiceList& list);
