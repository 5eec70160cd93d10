// The simulated Windows platform: every Win32 declaration the product uses on
// a non-Windows host. Product code reaches it only through platform/win32.h.
#pragma once
#include "winsim/api/base.h"
#include "winsim/api/file.h"
#include "winsim/api/console.h"
#include "winsim/api/sync.h"
#include "winsim/api/environment.h"
#include "winsim/api/token.h"
#include "winsim/api/thread.h"
#include "winsim/api/process.h"
#include "winsim/api/memory.h"
#include "winsim/api/psapi.h"
#include "winsim/api/toolhelp.h"
#include "winsim/api/module.h"
#include "winsim/api/registry.h"
#include "winsim/api/security.h"
#include "winsim/api/trust.h"
#include "winsim/api/service.h"
