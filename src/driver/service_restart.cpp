#include "driver/service_restart.h"

void RestartNetsvcsServices() {}
