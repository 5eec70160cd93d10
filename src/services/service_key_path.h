// Room for the key paths of service entries, so that none is ever cut.
#pragma once
#include <cstddef>

// The longest key path below HKEY_LOCAL_MACHINE that a service can have:
// "SYSTEM\CurrentControlSet\Services\" (34 units), a name of 255 units (the
// registry's limit) and "\Parameters" (11 units), and a terminator.
constexpr size_t kServiceNameLimit = 255;
constexpr size_t kServiceKeyPathUnits = 34 + kServiceNameLimit + 11 + 1;
// The same path in the form of the named-security calls, behind the longest
// root prefix ("CLASSES_ROOT\").
constexpr size_t kKeyObjectNameUnits = 13 + kServiceKeyPathUnits;
