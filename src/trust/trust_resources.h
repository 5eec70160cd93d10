// What the trust calls would otherwise set up and tear down for every
// library checked: the system's crypto provider library, which they load
// and free again for each hash and catalog lookup, and the catalog
// administrator context. Both are kept from their first use to the end of
// the run (process-wide) and released when the process's objects go, the
// context first.
#pragma once
#include "platform/win32.h"

// Keeps the crypto provider library (rsaenh.dll, from the system folder)
// loaded for the rest of the run; tried once a run. Where the system has no
// such library nothing changes: the trust calls manage without, as before.
// The last error is left as it was.
void HoldCryptoProvider();

// The run's catalog administrator context, acquired at the first call that
// finds none; null while it cannot be acquired, so each check tries again.
HCATADMIN RunCatalogAdmin();
