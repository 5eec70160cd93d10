#include "trust/trusted_signers.h"

const wchar_t* const g_TrustedSigners[17] = {
    L"Microsoft",
    L"Microsoft Code Verification Root",
    L"Microsoft Windows Component Publisher",
    L"Microsoft Windows Publisher",
    L"Microsoft Windows Hardware Compatibility Publisher",
    L"Microsoft Windows XP Publisher",
    L"Microsoft Windows 2000 Publisher",
    L"Microsoft Corporation",
    L"Microsoft Corporation (Internal Use Only)",
    L"Microsoft Corporation MSN",
    L"Microsoft Windows",
    L"Microsoft Windows Verification Intermediate PCA",
    L"Brisqatec, Inc.",
    L"Brisqa",
    L"Brisqatec",
    L"Brisqatec Inc.",
    L"Brisqatec Incorporated",
};

void BuildTrustedSignerList(TrustedSignerList& list) {
  for (const wchar_t* name : g_TrustedSigners) list.push_back(name);
}
