// Which listed services show the worm's signs, and the hand-off of their files.
#pragma once
#include "services/suspicious_service.h"

// Appends to cleanList the records of suspiciousList that meet a triage case, and reports them.
void TriageSuspiciousServices(const SuspiciousServiceList& suspiciousList, SuspiciousServiceList& cleanList);
// Starts the cleanup engine with the files of cleanList and waits for it.
void HandOffToCleanupEngine(const SuspiciousServiceList& cleanList, int silent);
