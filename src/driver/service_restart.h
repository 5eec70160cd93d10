#pragma once
#include "services/suspicious_service.h"

// Starts every stopped automatic service whose command line ends in
// "-k netsvcs", except the services of `reported`: their library is the
// worm's as far as this run knows, cleaned or not.
void RestartNetsvcsServices(const SuspiciousServiceList& reported);
