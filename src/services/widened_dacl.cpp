#include "services/widened_dacl.h"

#include <cstring>
#include <new>

namespace {

// An ACL's size is a 16-bit count of bytes, and ACEs sit on 4-byte bounds.
const DWORD kLargestAcl = 0xFFFC;

// Bytes of every ACE that the widened DACL keeps.
DWORD KeptAceBytes(PACL dacl, DWORD count) {
  DWORD bytes = 0;
  for (DWORD index = 0; index < count; ++index) {
    LPVOID ace = nullptr;
    if (!GetAce(dacl, index, &ace)) continue;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_DENIED_ACE_TYPE) bytes += header->AceSize;
  }
  return bytes;
}

}  // namespace

int BuildWidenedDacl(PSECURITY_DESCRIPTOR descriptor, PSID sid, std::unique_ptr<BYTE[]>& newAcl) {
  newAcl.reset();
  if (!descriptor || !sid) return 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return 0;
  // No DACL, a null one or one without ACEs: only the ACL header to carry over.
  ACL_SIZE_INFORMATION sizeInfo = {0, sizeof(ACL), 0};
  if (present && dacl && !GetAclInformation(dacl, &sizeInfo, sizeof sizeInfo, AclSizeInformation)) return 0;
  bool keepAces = present && dacl;

  // 8 bytes of ACE header and mask before the SID; dropped ACEs leave slack.
  const DWORD allowAce = 8 + GetLengthSid(sid);
  DWORD size = sizeInfo.AclBytesInUse + allowAce;
  if (size > kLargestAcl && keepAces) {
    // Without the slack it may still fit; when even that is too large, the
    // process owner's allow alone makes the key readable, and the saved DACL
    // still goes back whole afterwards.
    size = sizeof(ACL) + KeptAceBytes(dacl, sizeInfo.AceCount) + allowAce;
    if (size > kLargestAcl) {
      keepAces = false;
      size = sizeof(ACL) + allowAce;
    }
  }
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block) return 0;
  std::memset(block.get(), 0, size);
  PACL acl = reinterpret_cast<PACL>(block.get());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return 0;

  for (DWORD index = 0; keepAces && index < sizeInfo.AceCount; ++index) {
    LPVOID ace = nullptr;
    if (!GetAce(dacl, index, &ace)) continue;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // An ACE that this revision cannot hold is left out.
    AddAce(acl, ACL_REVISION, MAXDWORD, ace, header->AceSize);
  }
  if (!AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, sid)) return 0;
  newAcl = std::move(block);
  return 1;
}
