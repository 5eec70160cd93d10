// The access check of an open against the process token, in the order
// Windows applies it: privileges and the owner's implicit rights first, then
// the DACL's ACEs in order, the first ACE that decides a right winning.
#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace security {
namespace {

uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

const wchar_t kOwnerRights[] = L"S-1-3-4";

}  // namespace

uint32_t MapKeyGeneric(uint32_t mask) {
  uint32_t mapped = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_READ) mapped |= KEY_READ;
  if (mask & GENERIC_WRITE) mapped |= KEY_WRITE;
  if (mask & GENERIC_EXECUTE) mapped |= KEY_EXECUTE;
  if (mask & GENERIC_ALL) mapped |= KEY_ALL_ACCESS;
  return mapped;
}

bool AccessGranted(const SecurityParts& parts, const Token& token, uint32_t desired) {
  if (desired & (MAXIMUM_ALLOWED | ACCESS_SYSTEM_SECURITY)) Unmodeled("MAXIMUM_ALLOWED or ACCESS_SYSTEM_SECURITY");
  uint32_t remaining = desired;
  if (token.IsEnabled(L"SeTakeOwnershipPrivilege")) remaining &= ~static_cast<uint32_t>(WRITE_OWNER);
  // No DACL, or a null one, grants everything.
  if (!parts.daclPresent || parts.dacl.empty()) return true;

  const unsigned char* acl = reinterpret_cast<const unsigned char*>(parts.dacl.data());
  size_t count = acl[4] | (acl[5] << 8);
  bool isOwner = !parts.owner.empty() && token.HasSid(SidToText(parts.owner.data()));
  // An OWNER RIGHTS ACE replaces the owner's implicit rights.
  bool ownerRightsAce = false;
  for (size_t k = 0, at = 8; k < count; ++k) {
    if ((acl[at] == ACCESS_ALLOWED_ACE_TYPE || acl[at] == ACCESS_DENIED_ACE_TYPE) &&
        SidToText(acl + at + 8) == kOwnerRights)
      ownerRightsAce = true;
    at += acl[at + 2] | (acl[at + 3] << 8);
  }
  if (isOwner && !ownerRightsAce) remaining &= ~static_cast<uint32_t>(READ_CONTROL | WRITE_DAC);

  for (size_t k = 0, at = 8; k < count && remaining; ++k) {
    const unsigned char* ace = acl + at;
    at += ace[2] | (ace[3] << 8);
    uint8_t type = ace[0];
    // Inherit-only ACEs are for children; callback and object ACEs need
    // another kind of access check and do not count here.
    if (ace[1] & INHERIT_ONLY_ACE) continue;
    if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) continue;
    std::wstring sid = SidToText(ace + 8);
    bool applies = sid == kOwnerRights ? isOwner : token.HasSid(sid);
    if (!applies) continue;
    uint32_t mask = MapKeyGeneric(Read32(ace + 4));
    if (type == ACCESS_DENIED_ACE_TYPE && (mask & remaining)) return false;
    if (type == ACCESS_ALLOWED_ACE_TYPE) remaining &= ~mask;
  }
  return remaining == 0;
}

bool OwnerAllowed(const std::string& owner, const Token& token) {
  // The restore privilege lets any SID become the owner.
  return token.IsEnabled(L"SeRestorePrivilege") || token.HasSid(SidToText(owner.data()));
}

}  // namespace security
}  // namespace winsim
