// The security a new kernel object gets from the SECURITY_ATTRIBUTES of its
// create call, as Windows builds it.
#pragma once
#include "winsim/api/base.h"
#include "winsim/security/security.h"

namespace winsim {

struct Token;

// The descriptor's owner and DACL; without attributes (or without an owner
// or DACL in them) the token's owner, and a default DACL granting the owner
// and SYSTEM GENERIC_ALL. Attributes beyond these fail loudly.
SecurityParts NewObjectSecurity(const SECURITY_ATTRIBUTES* attributes, const Token& token, const char* call);

}  // namespace winsim
