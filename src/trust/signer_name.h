// The name of the first signer of a signed file.
#pragma once
#include "platform/process_wide.h"
#include "platform/win32.h"

// Signer-name buffers hold 1024 units; names are cut at 1022.
constexpr unsigned kSignerNameUnits = 1024;

// Copies the simple display name of the first signer of a signed object into
// `signerName` (kSignerNameUnits units). `objectType` and `object` are
// CryptQueryObject's: a file by its path, or a file's bytes in memory.
// `contentTypes`: the CERT_QUERY_CONTENT_FLAG_* that the object may be. 0 on
// success, any other value on failure.
int GetSignerName(DWORD objectType, const void* object, wchar_t* signerName, unsigned long contentTypes);
