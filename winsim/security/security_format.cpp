// SIDs, ACLs and security descriptors as bytes, and their short text form.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {

bool SecurityParts::operator==(const SecurityParts& other) const {
  return owner == other.owner && group == other.group && daclPresent == other.daclPresent && dacl == other.dacl &&
         daclFlags == other.daclFlags;
}

namespace security {
namespace {

uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void Set32(std::string& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

const struct {
  const wchar_t* alias;
  const wchar_t* sid;
} kAliases[] = {
    {L"BA", L"S-1-5-32-544"}, {L"BU", L"S-1-5-32-545"}, {L"BG", L"S-1-5-32-546"}, {L"PU", L"S-1-5-32-547"},
    {L"SY", L"S-1-5-18"},     {L"LS", L"S-1-5-19"},     {L"NS", L"S-1-5-20"},     {L"WD", L"S-1-1-0"},
    {L"AU", L"S-1-5-11"},     {L"IU", L"S-1-5-4"},      {L"AN", L"S-1-5-7"},      {L"CO", L"S-1-3-0"},
    {L"OW", L"S-1-3-4"},
};

const struct {
  const wchar_t* name;
  uint32_t mask;
} kRights[] = {
    {L"KA", 0xF003F},    {L"KR", 0x20019},    {L"KW", 0x20006},    {L"KX", 0x20019},    {L"GA", 0x10000000},
    {L"GR", 0x80000000}, {L"GW", 0x40000000}, {L"GX", 0x20000000}, {L"RC", 0x20000},    {L"WD", 0x40000},
    {L"WO", 0x80000},    {L"SD", 0x10000},    {L"CC", 0x1},        {L"DC", 0x2},        {L"LC", 0x4},
    {L"SW", 0x8},        {L"RP", 0x10},       {L"WP", 0x20},       {L"DT", 0x40},       {L"LO", 0x80},
    {L"CR", 0x100},
};

const struct {
  const wchar_t* name;
  uint8_t type;
} kAceTypes[] = {{L"A", 0}, {L"D", 1}, {L"OA", 5}, {L"OD", 6}, {L"XA", 9}, {L"XD", 10}};

const struct {
  const wchar_t* name;
  uint8_t flag;
} kAceFlags[] = {{L"OI", 1}, {L"CI", 2}, {L"NP", 4}, {L"IO", 8}, {L"ID", 0x10}};

[[noreturn]] void BadText(const std::wstring& text) {
  Unmodeled("security text " + std::string(text.begin(), text.end()));
}

bool IsObjectAce(uint8_t type) { return type == 5 || type == 6 || type == 7 || type == 8 || type == 11 || type == 12; }

std::string MakeAce(uint8_t type, uint8_t flags, uint32_t mask, const std::string& sid) {
  std::string ace;
  ace.push_back(static_cast<char>(type));
  ace.push_back(static_cast<char>(flags));
  size_t size = 8 + (IsObjectAce(type) ? 4 : 0) + sid.size();
  Put16(ace, static_cast<uint16_t>(size));
  Put32(ace, mask);
  if (IsObjectAce(type)) Put32(ace, 0);  // no object type GUIDs
  ace += sid;
  return ace;
}

std::string MakeAcl(const std::vector<std::string>& aces) {
  std::string acl;
  bool object = false;
  size_t size = 8;
  for (const auto& ace : aces) {
    size += ace.size();
    object = object || IsObjectAce(static_cast<uint8_t>(ace[0]));
  }
  // An ACL counts its bytes in 16 bits: no system holds a larger one.
  if (size > 0xFFFF) Unmodeled("an ACL of " + std::to_string(size) + " bytes, more than 65535 (the text conversion fails with 1336)");
  acl.push_back(static_cast<char>(object ? ACL_REVISION_DS : ACL_REVISION));
  acl.push_back(0);
  Put16(acl, static_cast<uint16_t>(size));
  Put16(acl, static_cast<uint16_t>(aces.size()));
  Put16(acl, 0);
  for (const auto& ace : aces) acl += ace;
  return acl;
}

std::wstring SidAlias(const std::wstring& sidText) {
  for (const auto& a : kAliases)
    if (sidText == a.sid) return a.alias;
  return sidText;
}

std::wstring MaskText(uint32_t mask) {
  for (const auto& r : kRights)
    if (r.mask == mask && r.name[0] == L'K') return r.name;
  for (const auto& r : kRights)
    if (r.mask == mask) return r.name;
  wchar_t buffer[16];
  swprintf(buffer, 16, L"0x%X", mask);
  return buffer;
}

uint32_t ParseMask(const std::wstring& text) {
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
    return static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
  if (!text.empty() && text[0] >= L'0' && text[0] <= L'9') return static_cast<uint32_t>(std::stoul(text));
  uint32_t mask = 0;
  for (size_t at = 0; at < text.size(); at += 2) {
    std::wstring two = text.substr(at, 2);
    bool found = false;
    for (const auto& r : kRights)
      if (two == r.name) {
        mask |= r.mask;
        found = true;
        break;
      }
    if (!found) BadText(text);
  }
  return mask;
}

std::string ParseAce(const std::wstring& body) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t k = 0; k <= body.size(); ++k)
    if (k == body.size() || body[k] == L';') {
      fields.push_back(body.substr(start, k - start));
      start = k + 1;
    }
  if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty()) BadText(body);
  int type = -1;
  for (const auto& t : kAceTypes)
    if (fields[0] == t.name) type = t.type;
  if (type < 0) BadText(body);
  uint8_t flags = 0;
  for (size_t at = 0; at < fields[1].size(); at += 2) {
    std::wstring two = fields[1].substr(at, 2);
    bool found = false;
    for (const auto& f : kAceFlags)
      if (two == f.name) {
        flags |= f.flag;
        found = true;
      }
    if (!found) BadText(body);
  }
  return MakeAce(static_cast<uint8_t>(type), flags, ParseMask(fields[2]), SidFromText(fields[5]));
}

}  // namespace

std::string SidFromText(const std::wstring& text) {
  for (const auto& a : kAliases)
    if (text == a.alias) return SidFromText(a.sid);
  if (text.size() < 4 || text.compare(0, 4, L"S-1-") != 0) BadText(text);
  std::vector<uint64_t> numbers;
  size_t at = 4;
  while (at <= text.size()) {
    size_t end = text.find(L'-', at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring part = text.substr(at, end - at);
    if (part.empty() || part.find_first_not_of(L"0123456789") != std::wstring::npos) BadText(text);
    numbers.push_back(std::stoull(part));
    at = end + 1;
  }
  if (numbers.empty() || numbers.size() - 1 > SID_MAX_SUB_AUTHORITIES) BadText(text);
  std::string sid;
  sid.push_back(1);
  sid.push_back(static_cast<char>(numbers.size() - 1));
  for (int k = 5; k >= 0; --k) sid.push_back(static_cast<char>((numbers[0] >> (8 * k)) & 0xFF));
  for (size_t k = 1; k < numbers.size(); ++k) Put32(sid, static_cast<uint32_t>(numbers[k]));
  return sid;
}

std::wstring SidToText(const void* sid) {
  const unsigned char* p = static_cast<const unsigned char*>(sid);
  uint64_t authority = 0;
  for (int k = 0; k < 6; ++k) authority = (authority << 8) | p[2 + k];
  std::wstring text = L"S-1-" + std::to_wstring(authority);
  for (int k = 0; k < p[1]; ++k) text += L"-" + std::to_wstring(Read32(p + 8 + 4 * k));
  return text;
}

size_t SidLength(const void* sid, size_t available) {
  if (!sid || available < 8) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(sid);
  if (p[0] != SID_REVISION || p[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  size_t length = 8 + 4 * static_cast<size_t>(p[1]);
  return length <= available ? length : 0;
}

size_t AclLength(const void* acl) {
  if (!acl) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(acl);
  if (p[0] < 2 || p[0] > 4) return 0;
  size_t size = Read16(p + 2);
  size_t count = Read16(p + 4);
  if (size < 8) return 0;
  size_t at = 8;
  for (size_t k = 0; k < count; ++k) {
    if (at + 4 > size) return 0;
    size_t aceSize = Read16(p + at + 2);
    if (aceSize < 4 || at + aceSize > size) return 0;
    at += aceSize;
  }
  return size;
}

SecurityParts FromSddl(const std::wstring& text) {
  SecurityParts parts;
  size_t at = 0;
  while (at < text.size()) {
    if (at + 2 > text.size() || text[at + 1] != L':') BadText(text);
    wchar_t part = text[at];
    at += 2;
    // No value holds a colon, so a part runs up to the letter before the next one.
    size_t colon = text.find(L':', at);
    size_t end = colon == std::wstring::npos ? text.size() : colon - 1;
    if (end < at) BadText(text);
    std::wstring value = text.substr(at, end - at);
    at = end;
    if (part == L'O') {
      parts.owner = SidFromText(value);
    } else if (part == L'G') {
      parts.group = SidFromText(value);
    } else if (part == L'D') {
      parts.daclPresent = true;
      if (value == L"NO_ACCESS_CONTROL") continue;
      size_t k = 0;
      while (k < value.size() && value[k] != L'(') {
        if (value[k] == L'P') parts.daclFlags |= SE_DACL_PROTECTED, ++k;
        else if (value.compare(k, 2, L"AI") == 0) parts.daclFlags |= SE_DACL_AUTO_INHERITED, k += 2;
        else if (value.compare(k, 2, L"AR") == 0) k += 2;
        else BadText(text);
      }
      std::vector<std::string> aces;
      while (k < value.size()) {
        size_t close = value.find(L')', k);
        if (value[k] != L'(' || close == std::wstring::npos) BadText(text);
        aces.push_back(ParseAce(value.substr(k + 1, close - k - 1)));
        k = close + 1;
      }
      parts.dacl = MakeAcl(aces);
    } else {
      BadText(text);
    }
  }
  return parts;
}

std::wstring ToSddl(const SecurityParts& parts) {
  std::wstring text;
  if (!parts.owner.empty()) text += L"O:" + SidAlias(SidToText(parts.owner.data()));
  if (!parts.group.empty()) text += L"G:" + SidAlias(SidToText(parts.group.data()));
  if (!parts.daclPresent) return text;
  text += L"D:";
  if (parts.daclFlags & SE_DACL_PROTECTED) text += L"P";
  if (parts.daclFlags & SE_DACL_AUTO_INHERITED) text += L"AI";
  if (parts.dacl.empty()) return text + L"NO_ACCESS_CONTROL";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(parts.dacl.data());
  size_t count = Read16(p + 4);
  size_t at = 8;
  for (size_t k = 0; k < count; ++k) {
    uint8_t type = p[at];
    uint8_t flags = p[at + 1];
    size_t size = Read16(p + at + 2);
    std::wstring typeText;
    for (const auto& t : kAceTypes)
      if (t.type == type) typeText = t.name;
    if (typeText.empty()) typeText = L"0x" + std::to_wstring(type);
    std::wstring flagText;
    for (const auto& f : kAceFlags)
      if (flags & f.flag) flagText += f.name;
    size_t sidAt = at + 8 + (IsObjectAce(type) ? 4 : 0);
    std::wstring sidText = size >= sidAt - at + 8 ? SidAlias(SidToText(p + sidAt)) : L"?";
    text += L"(" + typeText + L";" + flagText + L";" + MaskText(Read32(p + at + 4)) + L";;;" + sidText + L")";
    at += size;
  }
  return text;
}

std::string SelfRelative(const SecurityParts& parts, uint32_t information) {
  std::string out(20, '\0');
  out[0] = SECURITY_DESCRIPTOR_REVISION;
  uint16_t control = SE_SELF_RELATIVE;
  // Windows puts the DACL first, then the owner, then the group.
  if ((information & DACL_SECURITY_INFORMATION) && parts.daclPresent) {
    control |= SE_DACL_PRESENT | parts.daclFlags;
    if (!parts.dacl.empty()) {
      Set32(out, 16, static_cast<uint32_t>(out.size()));
      out += parts.dacl;
    }
  }
  if ((information & OWNER_SECURITY_INFORMATION) && !parts.owner.empty()) {
    Set32(out, 4, static_cast<uint32_t>(out.size()));
    out += parts.owner;
  }
  if ((information & GROUP_SECURITY_INFORMATION) && !parts.group.empty()) {
    Set32(out, 8, static_cast<uint32_t>(out.size()));
    out += parts.group;
  }
  out[2] = static_cast<char>(control & 0xFF);
  out[3] = static_cast<char>(control >> 8);
  return out;
}

bool ReadDescriptor(const void* descriptor, SecurityParts& parts) {
  if (!descriptor) return false;
  const unsigned char* p = static_cast<const unsigned char*>(descriptor);
  if (p[0] != SECURITY_DESCRIPTOR_REVISION) return false;
  uint16_t control = Read16(p + 2);
  const unsigned char *owner = nullptr, *group = nullptr, *dacl = nullptr;
  if (control & SE_SELF_RELATIVE) {
    uint32_t o = Read32(p + 4), g = Read32(p + 8), d = Read32(p + 16);
    if (o) owner = p + o;
    if (g) group = p + g;
    if (d) dacl = p + d;
  } else {
    const SECURITY_DESCRIPTOR* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    owner = static_cast<const unsigned char*>(sd->Owner);
    group = static_cast<const unsigned char*>(sd->Group);
    dacl = reinterpret_cast<const unsigned char*>(sd->Dacl);
  }
  SecurityParts read;
  if (owner) {
    size_t n = SidLength(owner, SECURITY_MAX_SID_SIZE);
    if (!n) return false;
    read.owner.assign(reinterpret_cast<const char*>(owner), n);
  }
  if (group) {
    size_t n = SidLength(group, SECURITY_MAX_SID_SIZE);
    if (!n) return false;
    read.group.assign(reinterpret_cast<const char*>(group), n);
  }
  read.daclPresent = (control & SE_DACL_PRESENT) != 0;
  if (read.daclPresent && dacl) {
    size_t n = AclLength(dacl);
    if (!n) return false;
    read.dacl.assign(reinterpret_cast<const char*>(dacl), n);
  }
  read.daclFlags = control & (SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED);
  parts = read;
  return true;
}

}  // namespace security
}  // namespace winsim
