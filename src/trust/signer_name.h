// The name of the first signer of a signed file.
#pragma once
#include "platform/process_wide.h"

// Signer-name buffers hold 1024 units; names are cut at 1022.
constexpr unsigned kSignerNameUnits = 1024;

// Copies the simple display name of the first signer of the signed file into
// `signerName` (kSignerNameUnits units). `contentTypes`: the
// CERT_QUERY_CONTENT_FLAG_* that the file may be. 0 on success, any other
// value on failure.
int GetSignerName(const wchar_t* signedFilePath, wchar_t* signerName, unsigned long contentTypes);
