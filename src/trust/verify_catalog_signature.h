// The signature of a system catalog that lists the file.
#pragma once

// 0 when a catalog that lists the hash of the file named in g_ServiceDllPath
// verifies it as a member and the catalog signer's name was read into
// `signerName`.
int VerifyCatalogSignature(wchar_t* signerName);
