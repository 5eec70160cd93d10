// Security for objects that only Administrators and SYSTEM may use, and the
// test of an owner against those two.
#pragma once
#include "platform/win32.h"

namespace platform {

// The built-in SIDs, as Windows lays them out (static; never freed).
PSID AdministratorsSid();
PSID LocalSystemSid();

// Whether `sid` is the Administrators group or SYSTEM; false for null.
bool IsAdministratorsOrSystem(PSID sid);

// SECURITY_ATTRIBUTES whose DACL grants GENERIC_ALL to Administrators and
// SYSTEM and nothing to anyone else (the owner keeps only what Windows gives
// an owner). Kept alive for as long as the attributes are used.
class AdminOnlySecurity {
 public:
  AdminOnlySecurity();
  AdminOnlySecurity(const AdminOnlySecurity&) = delete;
  AdminOnlySecurity& operator=(const AdminOnlySecurity&) = delete;
  // Null when the descriptor could not be built (the caller then fails).
  LPSECURITY_ATTRIBUTES Attributes() { return built_ ? &attributes_ : nullptr; }

 private:
  // ACL header and two allowed ACEs, with room to spare.
  alignas(4) unsigned char acl_[128] = {};
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool built_ = false;
};

}  // namespace platform
