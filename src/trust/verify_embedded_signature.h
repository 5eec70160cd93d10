// The file's own signature.
#pragma once

// 0 when the signature embedded in the file named in g_ServiceDllPath
// verifies and its signer's name was read into `signerName`.
int VerifyEmbeddedSignature(wchar_t* signerName);
