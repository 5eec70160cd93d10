#include "services/suspicious_service.h"

int SetSuspiciousFileList(SuspiciousServiceList& list) { return 1; }
