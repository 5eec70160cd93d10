// One run at a time on a machine, across sessions.
#pragma once
#include "platform/owner.h"

// Creates the named mutex that marks a run in progress and hands it to
// `held`, which keeps it for the run. False when another run holds it.
bool TakeRunLock(platform::UniqueHandle& held);
