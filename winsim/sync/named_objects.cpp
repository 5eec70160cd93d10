#include "winsim/sync/named_objects.h"

#include <algorithm>

#include "winsim/core/text.h"
#include "winsim/core/unmodeled.h"
#include "winsim/token/token.h"

namespace winsim {
namespace {

const wchar_t kGlobalPrefix[] = L"Global\\";
const uint32_t kGenericAll = 0x10000000;
const wchar_t kAdministratorsRun[] = L"O:BAD:(A;;0x1F0001;;;BA)(A;;0x1F0001;;;SY)";
const wchar_t kOtherAccountOnly[] = L"O:S-1-5-21-1-2-3-1001D:(A;;0x1F0001;;;S-1-5-21-1-2-3-1001)";

bool HasGlobalPrefix(const std::wstring& name) { return name.compare(0, 7, kGlobalPrefix) == 0; }

std::shared_ptr<NamedObject> NewObject(const std::wstring& name, NamedKind kind, const SecurityParts& security) {
  auto object = std::make_shared<NamedObject>();
  object->kind = kind;
  object->description = std::string(kind == NamedKind::kMutex ? "mutex " : "event ") + NarrowForReport(name);
  object->security = security;
  return object;
}

std::wstring BoundaryKey(const std::wstring& name, std::vector<std::wstring> sids) {
  std::sort(sids.begin(), sids.end());
  std::wstring key = name;
  for (const std::wstring& sid : sids) key += L"|" + sid;
  return key;
}

}  // namespace

SecurityParts WithGenericAllMapped(SecurityParts parts, uint32_t allAccess) {
  if (!parts.daclPresent || parts.dacl.size() < 8) return parts;
  unsigned char* acl = reinterpret_cast<unsigned char*>(&parts.dacl[0]);
  size_t count = acl[4] | (acl[5] << 8);
  for (size_t k = 0, at = 8; k < count && at + 8 <= parts.dacl.size(); ++k) {
    unsigned char* mask = acl + at + 4;
    uint32_t rights = mask[0] | (mask[1] << 8) | (mask[2] << 16) | (uint32_t(mask[3]) << 24);
    if (rights & kGenericAll) {
      rights = (rights & ~kGenericAll) | allAccess;
      for (int b = 0; b < 4; ++b) mask[b] = static_cast<unsigned char>(rights >> (8 * b));
    }
    at += acl[at + 2] | (acl[at + 3] << 8);
  }
  return parts;
}

void ObjectDirectory::Hold(const std::wstring& name, NamedKind kind, const std::wstring& security) {
  Entry& entry = entries_[name];
  // An object that exists already is kept alive as it is.
  entry.held = entry.object.lock();
  if (!entry.held) {
    uint32_t allAccess = kind == NamedKind::kMutex ? kMutexAllAccess : kEventAllAccess;
    entry.held = NewObject(name, kind, WithGenericAllMapped(security::FromSddl(security), allAccess));
  }
  entry.object = entry.held;
}

void ObjectDirectory::ReleaseHeld(const std::wstring& name) {
  auto it = entries_.find(name);
  if (it == entries_.end() || !it->second.held) Unmodeled("ReleaseHeld of an object nobody else holds");
  it->second.held.reset();
}

bool ObjectDirectory::Exists(const std::wstring& name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && !it->second.object.expired();
}

std::shared_ptr<NamedObject> ObjectDirectory::CreateMutex(const std::wstring& name, const std::wstring& shownName,
                                                          const SecurityParts& security, const Token& token,
                                                          bool& existed, uint32_t& error) {
  existed = false;
  error = 0;
  Entry& entry = entries_[name];
  std::shared_ptr<NamedObject> object = entry.object.lock();
  if (object) {
    if (object->kind != NamedKind::kMutex) {
      error = 6;  // ERROR_INVALID_HANDLE: the name belongs to an object of another type
      return nullptr;
    }
    if (!security::AccessGranted(object->security, token, kMutexAllAccess)) {
      error = 5;  // ERROR_ACCESS_DENIED
      return nullptr;
    }
    existed = true;
    return object;
  }
  object = NewObject(shownName, NamedKind::kMutex, WithGenericAllMapped(security, kMutexAllAccess));
  entry.object = object;
  return object;
}

void ObjectNamespace::HoldMutex(const std::wstring& name, bool deniesOthers) {
  Hold(name, NamedKind::kMutex, deniesOthers ? kOtherAccountOnly : kAdministratorsRun);
}

void ObjectNamespace::Hold(const std::wstring& name, NamedKind kind, const std::wstring& security) {
  global_.Hold(name, kind, security);
}

void ObjectNamespace::ReleaseHeld(const std::wstring& name) { global_.ReleaseHeld(name); }

bool ObjectNamespace::Exists(const std::wstring& name) const { return global_.Exists(name); }

PrivateNamespace& ObjectNamespace::HoldPrivateNamespace(const std::wstring& boundaryName,
                                                        std::vector<std::wstring> sids,
                                                        const std::wstring& security) {
  std::wstring key = BoundaryKey(boundaryName, sids);
  if (!namespaces_[key].expired()) Unmodeled("a second private namespace of one boundary");
  auto space = std::make_shared<PrivateNamespace>();
  space->boundaryName = boundaryName;
  std::sort(sids.begin(), sids.end());
  space->boundarySids = sids;
  space->security = WithGenericAllMapped(security::FromSddl(security), kDirectoryAllAccess);
  namespaces_[key] = space;
  heldNamespaces_.push_back(space);
  return *space;
}

PrivateNamespace* ObjectNamespace::FindPrivateNamespace(const std::wstring& boundaryName,
                                                        std::vector<std::wstring> sids) const {
  auto it = namespaces_.find(BoundaryKey(boundaryName, std::move(sids)));
  return it == namespaces_.end() ? nullptr : it->second.lock().get();
}

std::shared_ptr<PrivateNamespace> ObjectNamespace::CreatePrivateNamespace(const BoundaryDescriptor& boundary,
                                                                          const SecurityParts& security,
                                                                          const Token& token, uint32_t& error) {
  error = 0;
  std::wstring key = BoundaryKey(boundary.name, boundary.sids);
  if (!namespaces_[key].expired()) {
    error = 183;  // ERROR_ALREADY_EXISTS
    return nullptr;
  }
  // Only a process whose token holds every SID of the boundary may create it.
  for (const std::wstring& sid : boundary.sids) {
    if (!token.HasSid(sid)) {
      error = 5;
      return nullptr;
    }
  }
  auto space = std::make_shared<PrivateNamespace>();
  space->boundaryName = boundary.name;
  space->boundarySids = boundary.sids;
  std::sort(space->boundarySids.begin(), space->boundarySids.end());
  space->security = WithGenericAllMapped(security, kDirectoryAllAccess);
  namespaces_[key] = space;
  return space;
}

std::shared_ptr<PrivateNamespace> ObjectNamespace::OpenPrivateNamespace(const BoundaryDescriptor& boundary,
                                                                        const Token& token, uint32_t& error) {
  error = 0;
  auto it = namespaces_.find(BoundaryKey(boundary.name, boundary.sids));
  std::shared_ptr<PrivateNamespace> space = it == namespaces_.end() ? nullptr : it->second.lock();
  if (!space) {
    error = 2;  // ERROR_FILE_NOT_FOUND
    return nullptr;
  }
  if (!security::AccessGranted(space->security, token, kDirectoryAllAccess)) {
    error = 5;
    return nullptr;
  }
  return space;
}

std::shared_ptr<NamedObject> ObjectNamespace::CreateMutex(const std::wstring& name, const SecurityParts& security,
                                                          const Token& token, bool& existed, uint32_t& error) {
  existed = false;
  error = 0;
  if (HasGlobalPrefix(name) && globalPrefixError) {
    error = globalPrefixError;
    return nullptr;
  }
  std::wstring rest = HasGlobalPrefix(name) ? name.substr(7) : name;
  if (rest.empty() || rest.find(L'\\') != std::wstring::npos) Unmodeled("a mutex name of this form: " + NarrowForReport(name));
  return global_.CreateMutex(name, name, security, token, existed, error);
}

}  // namespace winsim
