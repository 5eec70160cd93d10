// WinVerifyTrust with the settings every check of this folder uses.
#pragma once
#include "platform/win32.h"

LONG VerifyFileRecord(WINTRUST_FILE_INFO& file);
LONG VerifyCatalogRecord(WINTRUST_CATALOG_INFO& catalog);
