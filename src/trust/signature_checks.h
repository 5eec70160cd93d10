// The steps of the trust check, shared inside this folder only.
#pragma once
#include "platform/process_wide.h"

// Signer-name buffers hold 1024 units; names are cut at 1022.
constexpr unsigned kSignerNameUnits = 1024;

extern const wchar_t* const g_TrustedSigners[17];
extern platform::ProcessWide<wchar_t[kSignerNameUnits]> g_SignerName;

// Each gives 0 on success and any other value on failure.
int VerifyEmbeddedSignature(wchar_t* signerName);
int VerifyCatalogSignature(wchar_t* signerName);
// `contentTypes`: the CERT_QUERY_CONTENT_FLAG_* that the signed file may be.
int GetSignerName(const wchar_t* signedFilePath, wchar_t* signerName, unsigned long contentTypes);
