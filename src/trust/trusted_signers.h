// The table of trusted signer names and the list the trust check compares with.
#pragma once
#include <list>
#include <string>

using TrustedSignerList = std::list<std::wstring>;

extern const wchar_t* const g_TrustedSigners[17];

// Appends the trusted signer names, in table order, to an empty list.
void BuildTrustedSignerList(TrustedSignerList& list);
