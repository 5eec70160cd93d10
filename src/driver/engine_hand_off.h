// Handing the reported libraries to the vendor's cleanup engine.
#pragma once
#include "services/suspicious_service.h"

// Starts the cleanup engine with the files of cleanList and waits for it;
// more files than one command line holds take more runs of it.
void HandOffToCleanupEngine(const SuspiciousServiceList& cleanList, int silent);
