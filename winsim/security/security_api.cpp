// ACL, security descriptor and SID functions over the caller's own bytes.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

using winsim::Fail;
namespace sec = winsim::security;

namespace {

// Builds, checks and reads ACLs, security descriptors and SIDs in place in the caller's memory. An
// ACL starts with InitializeAcl, which fixes its capacity, and grows through the functions that
// add ACEs; SetSecurityDescriptorDacl then hangs it into an absolute descriptor by pointer.
// Stepping from ACE to ACE relies on the size stored in each, so AclLength has to accept the ACL
// first. The descriptor getters read both layouts and return pointers into existing memory, while
// the setters take only the absolute one.
uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The control word of a descriptor of the known revision; false (with its
// error set) for any other revision.
bool ReadControl(PSECURITY_DESCRIPTOR descriptor, WORD& control) {
  const BYTE* p = static_cast<const BYTE*>(descriptor);
  if (p[0] != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION, false);
  // The control word is at bytes 2 and 3 in both layouts, so it can be read before the layout is
  // known.
  control = Read16(p + 2);
  return true;
}

// One part (owner, DACL) of a descriptor: in a self-relative one at the offset
// stored at `offsetField`, in an absolute one the pointer in `absoluteField`.
template <class T>
T DescriptorPart(PSECURITY_DESCRIPTOR descriptor, size_t offsetField, T SECURITY_DESCRIPTOR::*absoluteField) {
  const BYTE* p = static_cast<const BYTE*>(descriptor);
  if (!(Read16(p + 2) & SE_SELF_RELATIVE)) return static_cast<const SECURITY_DESCRIPTOR*>(descriptor)->*absoluteField;
  DWORD offset;
  // Copied bytewise because a self-relative descriptor may start at any address.
  std::memcpy(&offset, p + offsetField, 4);
  // Offset 0 means the part is absent. An offset of 20 is the first byte after the self-relative
  // header.
  return offset ? reinterpret_cast<T>(const_cast<BYTE*>(p) + offset) : nullptr;
}
void Write16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v & 0xFF);
  p[1] = static_cast<BYTE>(v >> 8);
}

bool IsObjectAceType(BYTE type) {
  return type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == SYSTEM_AUDIT_OBJECT_ACE_TYPE || type == SYSTEM_ALARM_OBJECT_ACE_TYPE ||
         type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Offset of the first free byte after the ACEs, 0 when the ACL is malformed.
size_t FirstFree(PACL acl) {
  // The loop below trusts every AceSize, so a malformed ACL must be turned away first. 0 is free
  // to mean failure because a valid result is at least the 8-byte header.
  if (!sec::AclLength(acl)) return 0;
  const BYTE* p = reinterpret_cast<const BYTE*>(acl);
  size_t at = sizeof(ACL);
  // With one ACE of 20 bytes the result is 8 + 20 = 28.
  for (WORD k = 0; k < acl->AceCount; ++k) at += Read16(p + at + 2);
  return at;
}

// Needs an ACL that AclLength has accepted and an index no greater than AceCount, as nothing is
// checked here. Index 0 gives 8, the end of the header.
size_t AceOffset(PACL acl, DWORD index) {
  const BYTE* p = reinterpret_cast<const BYTE*>(acl);
  size_t at = sizeof(ACL);
  for (DWORD k = 0; k < index; ++k) at += Read16(p + at + 2);
  return at;
}

// A null pointer is reported through Unmodeled instead of as an error code to the caller.
void NeedPointer(const void* p, const char* what) {
  if (!p) winsim::Unmodeled(std::string("a null ") + what);
}

BOOL AddSimpleAce(PACL acl, DWORD revision, BYTE type, DWORD mask, PSID sid) {
  NeedPointer(acl, "ACL");
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS) return Fail(ERROR_REVISION_MISMATCH, FALSE);
  if (!IsValidSid(sid)) return Fail(ERROR_INVALID_SID, FALSE);
  size_t at = FirstFree(acl);
  if (!at) return Fail(ERROR_INVALID_ACL, FALSE);
  size_t sidLength = GetLengthSid(sid);
  // Type, flags and size take 4 bytes and the mask 4 more. A SID with two sub-authorities is 16
  // bytes long, so its ACE has 24.
  size_t aceSize = 8 + sidLength;
  // Tested before the first write, so a full ACL stays as it was. An exact fit is allowed: 24
  // bytes at offset 28 need an AclSize of 52.
  if (at + aceSize > acl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED, FALSE);
  BYTE* ace = reinterpret_cast<BYTE*>(acl) + at;
  ace[0] = type;
  ace[1] = 0;
  Write16(ace + 2, static_cast<uint16_t>(aceSize));
  std::memcpy(ace + 4, &mask, 4);
  std::memcpy(ace + 8, sid, sidLength);
  // The new ACE goes last. AccessGranted lets the first deciding ACE win, so callers must add
  // denying ACEs before the allowing ones they are to override.
  acl->AceCount++;
  // The revision is only ever raised, since ACEs already present may need the higher one.
  if (acl->AclRevision < revision) acl->AclRevision = static_cast<BYTE>(revision);
  return TRUE;
}

}  // namespace

BOOL InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision) {
  NeedPointer(acl, "ACL");
  if (aclLength < sizeof(ACL)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // AclSize is a 16-bit field, so a length above 0xFFFF could not be stored.
  if (aclRevision < ACL_REVISION || aclRevision > ACL_REVISION_DS || aclLength > 0xFFFF)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  acl->AclRevision = static_cast<BYTE>(aclRevision);
  acl->Sbz1 = 0;
  // This is the capacity of the whole buffer, not the space in use; the functions that add ACEs
  // measure against it.
  acl->AclSize = static_cast<WORD>(aclLength);
  acl->AceCount = 0;
  acl->Sbz2 = 0;
  return TRUE;
}

BOOL IsValidAcl(PACL acl) { return acl && sec::AclLength(acl) ? TRUE : FALSE; }

// The result points into the ACL itself. A later AddAce that inserts at or before this index
// shifts other bytes under the pointer.
BOOL GetAce(PACL acl, DWORD aceIndex, LPVOID* ace) {
  NeedPointer(acl, "ACL");
  NeedPointer(ace, "ACE output");
  if (!sec::AclLength(acl) || aceIndex >= acl->AceCount) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *ace = reinterpret_cast<BYTE*>(acl) + AceOffset(acl, aceIndex);
  return TRUE;
}

BOOL AddAce(PACL acl, DWORD aceRevision, DWORD startingAceIndex, LPVOID aceList, DWORD aceListLength) {
  NeedPointer(acl, "ACL");
  NeedPointer(aceList, "ACE list");
  if (aceRevision < ACL_REVISION || aceRevision > ACL_REVISION_DS) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  size_t freeAt = FirstFree(acl);
  if (!freeAt) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Count the ACEs of the list; object ACEs need the directory revision.
  const BYTE* list = static_cast<const BYTE*>(aceList);
  WORD added = 0;
  for (size_t at = 0; at < aceListLength; ++added) {
    // The ACE header must lie wholly within the list before its size field is read.
    if (at + 4 > aceListLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    WORD size = Read16(list + at + 2);
    // A size below 4 cannot cover the header, and a size of 0 would keep the loop from advancing.
    if (size < 4 || at + size > aceListLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (IsObjectAceType(list[at]) && aceRevision < ACL_REVISION_DS) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    at += size;
  }
  if (freeAt + aceListLength > acl->AclSize) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // An index at or past the end appends, so callers can pass a very large number to mean "last".
  size_t insertAt = startingAceIndex >= acl->AceCount ? freeAt : AceOffset(acl, startingAceIndex);
  BYTE* base = reinterpret_cast<BYTE*>(acl);
  // The ranges may overlap, hence memmove. With two ACEs of 20 bytes, inserting 24 bytes at index
  // 1 moves the 20 bytes at offset 28 to offset 52.
  std::memmove(base + insertAt + aceListLength, base + insertAt, freeAt - insertAt);
  std::memcpy(base + insertAt, list, aceListLength);
  acl->AceCount = static_cast<WORD>(acl->AceCount + added);
  if (acl->AclRevision < aceRevision) acl->AclRevision = static_cast<BYTE>(aceRevision);
  return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  return AddSimpleAce(acl, aceRevision, ACCESS_ALLOWED_ACE_TYPE, accessMask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  return AddSimpleAce(acl, aceRevision, ACCESS_DENIED_ACE_TYPE, accessMask, sid);
}

BOOL GetAclInformation(PACL acl, LPVOID information, DWORD informationLength,
                       ACL_INFORMATION_CLASS informationClass) {
  NeedPointer(acl, "ACL");
  NeedPointer(information, "information buffer");
  // The revision comes straight from the header without validating the ACEs; the size query below
  // does validate them.
  if (informationClass == AclRevisionInformation) {
    if (informationLength < sizeof(ACL_REVISION_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    static_cast<ACL_REVISION_INFORMATION*>(information)->AclRevision = acl->AclRevision;
    return TRUE;
  }
  if (informationClass != AclSizeInformation) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (informationLength < sizeof(ACL_SIZE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  size_t used = FirstFree(acl);
  if (!used) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* size = static_cast<ACL_SIZE_INFORMATION*>(information);
  size->AceCount = acl->AceCount;
  size->AclBytesInUse = static_cast<DWORD>(used);
  // An ACL of 64 bytes with 28 in use reports 36 free.
  size->AclBytesFree = static_cast<DWORD>(acl->AclSize - used);
  return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  NeedPointer(descriptor, "security descriptor");
  if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION, FALSE);
  // Zeroing leaves an absolute descriptor with no owner, no group and no DACL present. The buffer
  // must hold a full SECURITY_DESCRIPTOR.
  std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  winsim::SecurityParts parts;
  if (!sec::ReadDescriptor(descriptor, parts)) return Fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  return TRUE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  winsim::SecurityParts parts;
  // A malformed descriptor gives length 0.
  if (!sec::ReadDescriptor(descriptor, parts)) return 0;
  const BYTE* p = static_cast<const BYTE*>(descriptor);
  // The absolute header holds pointers and the self-relative one 4-byte offsets, so their sizes
  // can differ. A self-relative descriptor with only a 16-byte owner counts 20 + 16 = 36.
  size_t base = (Read16(p + 2) & SE_SELF_RELATIVE) ? sizeof(SECURITY_DESCRIPTOR_RELATIVE) : sizeof(SECURITY_DESCRIPTOR);
  return static_cast<DWORD>(base + parts.owner.size() + parts.group.size() + parts.dacl.size());
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted) {
  NeedPointer(descriptor, "security descriptor");
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION, FALSE);
  // A self-relative descriptor has offsets where the pointer would go, so it cannot take one.
  if (sd->Control & SE_SELF_RELATIVE) return Fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (!daclPresent) {
    // The old pointer stays in place, but GetSecurityDescriptorDacl stops at the cleared bit and
    // does not return it.
    sd->Control &= ~SE_DACL_PRESENT;
    return TRUE;
  }
  sd->Control |= SE_DACL_PRESENT;
  // Only the pointer is kept, so the ACL must outlive the descriptor. Null here, with the present
  // bit set, is a null DACL, which grants everything.
  sd->Dacl = dacl;
  if (daclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
  else sd->Control &= ~SE_DACL_DEFAULTED;
  return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL bitsOfInterest,
                                  SECURITY_DESCRIPTOR_CONTROL bitsToSet) {
  NeedPointer(descriptor, "security descriptor");
  const SECURITY_DESCRIPTOR_CONTROL settable = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  if ((bitsOfInterest | bitsToSet) & ~settable) winsim::Unmodeled("security descriptor control bits beyond the DACL's");
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION, FALSE);
  sd->Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>((sd->Control & ~bitsOfInterest) | (bitsToSet & bitsOfInterest));
  return TRUE;
}

// In the self-relative layout the DACL offset is at byte 16, after 4 header bytes and the offsets
// of owner, group and SACL.
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL daclPresent, PACL* dacl,
                               LPBOOL daclDefaulted) {
  NeedPointer(descriptor, "security descriptor");
  NeedPointer(daclPresent, "present flag");
  NeedPointer(dacl, "DACL output");
  NeedPointer(daclDefaulted, "defaulted flag");
  WORD control = 0;
  if (!ReadControl(descriptor, control)) return FALSE;
  *daclPresent = (control & SE_DACL_PRESENT) ? TRUE : FALSE;
  // Like Windows, the other outputs are written only when a DACL is present.
  if (!*daclPresent) return TRUE;
  *dacl = DescriptorPart(descriptor, 16, &SECURITY_DESCRIPTOR::Dacl);
  *daclDefaulted = (control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL ownerDefaulted) {
  NeedPointer(descriptor, "security descriptor");
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION, FALSE);
  if (sd->Control & SE_SELF_RELATIVE) return Fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  // Kept as a pointer without checking the SID, which must stay alive as long as the descriptor is
  // used; null leaves it without an owner.
  sd->Owner = owner;
  if (ownerDefaulted) sd->Control |= SE_OWNER_DEFAULTED;
  else sd->Control &= ~SE_OWNER_DEFAULTED;
  return TRUE;
}

// There is no present bit for an owner, so a missing one is a successful call that returns null.
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL ownerDefaulted) {
  NeedPointer(descriptor, "security descriptor");
  NeedPointer(owner, "owner output");
  NeedPointer(ownerDefaulted, "defaulted flag");
  WORD control = 0;
  if (!ReadControl(descriptor, control)) return FALSE;
  *ownerDefaulted = (control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
  *owner = DescriptorPart(descriptor, 4, &SECURITY_DESCRIPTOR::Owner);
  return TRUE;
}

DWORD GetLengthSid(PSID sid) {
  NeedPointer(sid, "SID");
  // Byte 1 holds the number of sub-authorities, each 4 bytes after a fixed 8. S-1-5-32-544 has two
  // and is 16 bytes long. The SID is not validated here, so callers check it with IsValidSid
  // first.
  return 8 + 4 * static_cast<DWORD>(static_cast<const BYTE*>(sid)[1]);
}

BOOL IsValidSid(PSID sid) { return sid && sec::SidLength(sid, SECURITY_MAX_SID_SIZE) ? TRUE : FALSE; }

BOOL EqualSid(PSID first, PSID second) {
  if (!IsValidSid(first) || !IsValidSid(second)) return Fail(ERROR_INVALID_SID, FALSE);
  DWORD length = GetLengthSid(first);
  // FALSE is also the answer for two valid but different SIDs; clearing the error lets a caller
  // tell that from an invalid SID.
  SetLastError(ERROR_SUCCESS);
  // Comparing lengths first keeps memcmp within both SIDs.
  return length == GetLengthSid(second) && std::memcmp(first, second, length) == 0;
}
