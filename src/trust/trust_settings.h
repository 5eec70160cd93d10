// WinVerifyTrust with the settings every check of this folder uses; each
// sets the record's cbStruct to the size that every supported system takes.
#pragma once
#include "platform/win32.h"

LONG VerifyFileRecord(WINTRUST_FILE_INFO& file);
LONG VerifyCatalogRecord(WINTRUST_CATALOG_INFO& catalog);
