// Whether the library named in g_ServiceDllPath is signed by a trusted signer.
#pragma once
#include "trust/signer_name.h"
#include "trust/trusted_signers.h"

// The signer name found by the last check (kSignerNameUnits units).
extern platform::ProcessWide<wchar_t[kSignerNameUnits]> g_SignerName;

// 0 when the file named in g_ServiceDllPath is trusted; any other value when not.
int CheckFileTrust(const TrustedSignerList& list);
