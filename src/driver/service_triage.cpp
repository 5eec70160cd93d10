#include "driver/service_triage.h"

void TriageSuspiciousServices(const SuspiciousServiceList& suspiciousList, SuspiciousServiceList& cleanList) {}
void HandOffToCleanupEngine(const SuspiciousServiceList& cleanList, int silent) {}
