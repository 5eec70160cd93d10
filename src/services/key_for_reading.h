// Opening a service key for reading, widening its access rights when it refuses.
#pragma once
#include <memory>

#include "platform/owner.h"
#include "services/reg_key_access.h"

enum class KeyOpening { kOpen, kAbsent, kError, kFailed };

// Opens HKLM\<path> with KEY_READ into `key`. A key that refuses reading is
// recovered through a CRegKeyAccess, kept in `access` while the key is open,
// and `hiddenRegistry` is set to 1.
KeyOpening OpenKeyForReading(const wchar_t* path, platform::UniqueKey& key, std::unique_ptr<CRegKeyAccess>& access,
                             int& hiddenRegistry);
