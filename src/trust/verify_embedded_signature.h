// The file's own signature.
#pragma once
#include "platform/win32.h"

// 0 when the signature embedded in the library file (named in
// g_ServiceDllPath, open as `file`) verifies and its signer's name, read
// from the same file, is in `signerName`.
int VerifyEmbeddedSignature(HANDLE file, wchar_t* signerName);
