// Whether the library named in g_ServiceDllPath is signed by a trusted signer.
#pragma once
#include <list>
#include <string>

using TrustedSignerList = std::list<std::wstring>;

// Appends the trusted signer names, in table order, to an empty list.
void BuildTrustedSignerList(TrustedSignerList& list);
// 0 when the file named in g_ServiceDllPath is trusted; any other value when not.
int CheckFileTrust(const TrustedSignerList& list);
