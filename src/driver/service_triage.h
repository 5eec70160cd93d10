// Which listed services show the worm's signs.
#pragma once
#include "services/suspicious_service.h"

// Appends to cleanList the records of suspiciousList that meet a triage case, and reports them.
void TriageSuspiciousServices(const SuspiciousServiceList& suspiciousList, SuspiciousServiceList& cleanList);
