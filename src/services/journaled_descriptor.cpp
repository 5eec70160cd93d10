#include "services/journaled_descriptor.h"

namespace {

const size_t kRelativeHeader = 20;  // revision, padding, control, four offsets
const size_t kAclHeader = 8;

unsigned Read16(const BYTE* p) { return p[0] | (p[1] << 8); }
size_t Read32(const BYTE* p) {
  return static_cast<size_t>(p[0]) | (static_cast<size_t>(p[1]) << 8) | (static_cast<size_t>(p[2]) << 16) |
         (static_cast<size_t>(p[3]) << 24);
}

// A SID at `offset`: revision 1, at most 15 sub-authorities, all inside.
bool IsWholeSid(const BYTE* bytes, size_t size, size_t offset) {
  if (offset < kRelativeHeader || offset > size || size - offset < 8) return false;
  const BYTE* sid = bytes + offset;
  size_t length = 8 + 4 * static_cast<size_t>(sid[1]);
  return sid[0] == 1 && sid[1] <= 15 && length <= size - offset;
}

// An ACL at `offset` whose ACEs all lie inside it, and it inside the bytes.
bool IsWholeAcl(const BYTE* bytes, size_t size, size_t offset) {
  if (offset < kRelativeHeader || offset > size || size - offset < kAclHeader) return false;
  const BYTE* acl = bytes + offset;
  size_t aclSize = Read16(acl + 2);
  unsigned count = Read16(acl + 4);
  if ((acl[0] != ACL_REVISION && acl[0] != ACL_REVISION_DS) || aclSize < kAclHeader || aclSize > size - offset)
    return false;
  size_t at = kAclHeader;
  for (unsigned index = 0; index < count; ++index) {
    if (aclSize - at < 4) return false;
    size_t aceSize = Read16(acl + at + 2);
    if (aceSize < 4 || aceSize % 4 || aceSize > aclSize - at) return false;
    at += aceSize;
  }
  return IsValidAcl(reinterpret_cast<PACL>(const_cast<BYTE*>(acl))) != FALSE;
}

}  // namespace

bool IsWholeJournaledDescriptor(const BYTE* bytes, size_t size, bool& hasOwner) {
  hasOwner = false;
  if (!bytes || size < kRelativeHeader || bytes[0] != SECURITY_DESCRIPTOR_REVISION) return false;
  unsigned control = Read16(bytes + 2);
  if (!(control & SE_SELF_RELATIVE) || !(control & SE_DACL_PRESENT) || (control & SE_SACL_PRESENT)) return false;
  size_t owner = Read32(bytes + 4);
  size_t group = Read32(bytes + 8);
  size_t dacl = Read32(bytes + 16);
  if (owner && !IsWholeSid(bytes, size, owner)) return false;
  if (group && !IsWholeSid(bytes, size, group)) return false;
  if (dacl && !IsWholeAcl(bytes, size, dacl)) return false;
  hasOwner = owner != 0;
  return true;
}
