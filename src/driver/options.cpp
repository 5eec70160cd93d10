#include "driver/options.h"

void ReadRunOptions(RunOptions& options) {}
