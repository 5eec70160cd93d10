// Security descriptors as every object kind of the machine holds them (SIDs,
// ACLs, owners), their text form, and the access check against a token.
//
// Security text is a subset of the security descriptor definition language:
// "O:<sid>G:<sid>D:<flags>(<ace>)(<ace>)...", where <sid> is "S-1-..." or an
// alias (BA, BU, SY, WD, AU, CO, OW, LS, NS, AN, IU, BG, PU), <flags> may be
// P, AI, AR, "D:NO_ACCESS_CONTROL" is a null DACL and no "D:" part means no
// DACL. An ACE is "(type;flags;rights;;;sid)": types A, D, XA, XD (callback)
// and OA, OD (object, without GUIDs); flags CI, OI, NP, IO, ID; rights
// KA, KR, KW, KX, GA, GR, GW, GX, RC, WD, WO, SD, CC, DC, LC, SW, RP, WP, DT,
// LO, CR or a number ("0x20019").
#pragma once
#include <cstdint>
#include <string>

namespace winsim {

struct Token;

// How a leak report names the descriptor that GetSecurityInfo hands out for
// the tool's own process (the owner descriptor a run may keep to its end).
inline const char kProcessOwnerDescriptorBlock[] = "security descriptor of the tool's process";

// One object's security, its parts in Windows' binary form.
struct SecurityParts {
  std::string owner;  // binary SID; empty when there is none
  std::string group;  // binary SID; empty when there is none
  bool daclPresent = false;
  std::string dacl;  // binary ACL; empty with daclPresent is a null DACL
  uint16_t daclFlags = 0;  // SE_DACL_PROTECTED, SE_DACL_AUTO_INHERITED...
  bool operator==(const SecurityParts& other) const;
};

namespace security {

// "S-1-5-32-544" or an alias to binary; throws UnmodeledCall on bad text.
std::string SidFromText(const std::wstring& text);
std::wstring SidToText(const void* sid);
// Length of a well-formed SID within `available` bytes, 0 when malformed.
size_t SidLength(const void* sid, size_t available);
// Length of a well-formed ACL, 0 when malformed.
size_t AclLength(const void* acl);

SecurityParts FromSddl(const std::wstring& text);
std::wstring ToSddl(const SecurityParts& parts);

// Self-relative descriptor holding the parts that `information` names
// (OWNER_/GROUP_/DACL_SECURITY_INFORMATION), laid out as Windows does.
std::string SelfRelative(const SecurityParts& parts, uint32_t information);
// Reads an absolute or self-relative descriptor; false when it is malformed.
bool ReadDescriptor(const void* descriptor, SecurityParts& parts);

// Generic rights mapped for registry keys.
uint32_t MapKeyGeneric(uint32_t mask);
// Whether `token` gets every right in `desired` (generic rights already
// mapped) from `parts`; the owner gets READ_CONTROL and WRITE_DAC unless an
// OWNER RIGHTS ACE says otherwise, the take-ownership privilege WRITE_OWNER.
bool AccessGranted(const SecurityParts& parts, const Token& token, uint32_t desired);
// Whether `owner` may become an object's owner under `token`.
bool OwnerAllowed(const std::string& owner, const Token& token);

}  // namespace security

}  // namespace winsim
