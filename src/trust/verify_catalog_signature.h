// The signature of a system catalog that lists the file.
#pragma once
#include "platform/win32.h"

// 0 when a catalog that lists the hash of the library file (named in
// g_ServiceDllPath, open as `file`) verifies it as a member and the catalog
// signer's name was read into `signerName`.
int VerifyCatalogSignature(HANDLE file, wchar_t* signerName);
