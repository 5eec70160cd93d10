/*
 * Builds a new object's owner and DACL by reading the caller's descriptor first and then taking
 * whichever of the two is still missing from the token, so that the parts the caller gave win.
 */
#include "winsim/sync/object_security.h"

#include "winsim/core/unmodeled.h"
#include "winsim/token/token.h"

namespace winsim {

SecurityParts NewObjectSecurity(const SECURITY_ATTRIBUTES* attributes, const Token& token, const char* call) {
  SecurityParts parts;
  if (attributes) {
    if (attributes->nLength != sizeof(SECURITY_ATTRIBUTES)) Unmodeled(std::string(call) + " with a wrong nLength");
    if (attributes->bInheritHandle) Unmodeled(std::string(call) + " with an inheritable handle");
    if (attributes->lpSecurityDescriptor && !security::ReadDescriptor(attributes->lpSecurityDescriptor, parts))
      Unmodeled(std::string(call) + " with a malformed security descriptor");
  }
  if (parts.owner.empty()) parts.owner = security::SidFromText(token.owner);
  // The flag is tested, not the list, so a DACL that is present but has no entries is kept and
  // gets no default grants.
  if (!parts.daclPresent) {
    SecurityParts defaults = security::FromSddl(L"D:(A;;GA;;;" + token.owner + L")(A;;GA;;;SY)");
    parts.daclPresent = true;
    parts.dacl = defaults.dacl;
  }
  return parts;
}

}  // namespace winsim
