// After the hand-off to the cleanup engine: one warning when it could not be
// started, since only then are the reported libraries left as they are.
#pragma once
#include "services/suspicious_service.h"

void WarnIfEngineNotStarted(const SuspiciousServiceList& cleanList);
