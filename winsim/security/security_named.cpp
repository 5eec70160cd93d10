// Named-object security for registry keys and kernel-object security for the
// tool's own process. Descriptors come back as LocalFree-able blocks.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/core/text.h"
#include "winsim/win32.h"

using winsim::Machine;
using winsim::Registry;
namespace sec = winsim::security;

namespace {

// The key an object name such as "MACHINE\\SOFTWARE\\X" names; its error otherwise.
DWORD FindNamedKey(LPCWSTR objectName, std::shared_ptr<Registry::Key>& key) {
  if (!objectName) return ERROR_INVALID_PARAMETER;
  std::wstring name = objectName;
  size_t slash = name.find(L'\\');
  std::wstring root = name.substr(0, slash);
  static const wchar_t* const kNames[4] = {L"CLASSES_ROOT", L"CURRENT_USER", L"MACHINE", L"USERS"};
  int index = -1;
  for (int k = 0; k < 4; ++k) {
    std::wstring known = kNames[k];
    bool same = known.size() == root.size();
    for (size_t c = 0; same && c < root.size(); ++c) {
      wchar_t u = root[c] >= L'a' && root[c] <= L'z' ? root[c] - 32 : root[c];
      same = u == known[c];
    }
    if (same) index = k;
  }
  if (index < 0) return ERROR_INVALID_PARAMETER;
  Registry& registry = Machine::Current().registry;
  uint32_t error = 0;
  key = registry.Open(registry.Root(index), slash == std::wstring::npos ? L"" : name.substr(slash + 1), error);
  return key ? ERROR_SUCCESS : error;
}

// Hands out `parts` as a self-relative block with pointers into it.
void HandOut(const winsim::SecurityParts& parts, SECURITY_INFORMATION information, PSID* owner, PSID* group,
             PACL* dacl, PSECURITY_DESCRIPTOR* descriptor, const std::string& origin) {
  std::string bytes = sec::SelfRelative(parts, information);
  BYTE* block = static_cast<BYTE*>(Machine::Current().AllocateLocal(bytes.size(), false, origin));
  std::memcpy(block, bytes.data(), bytes.size());
  auto at = [&](size_t field) -> BYTE* {
    DWORD offset;
    std::memcpy(&offset, block + field, 4);
    return offset ? block + offset : nullptr;
  };
  if (owner) *owner = at(4);
  if (group) *group = at(8);
  if (dacl) *dacl = reinterpret_cast<PACL>(at(16));
  *descriptor = block;
}

DWORD CheckOutputs(SECURITY_INFORMATION information, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (information & SACL_SECURITY_INFORMATION) winsim::Unmodeled("reading a SACL");
  if (sacl) winsim::Unmodeled("a SACL output");
  // Without the descriptor there would be nothing for the pointers to point into.
  if (!descriptor) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                            PSECURITY_DESCRIPTOR* securityDescriptor) {
  if (objectType != SE_REGISTRY_KEY) winsim::Unmodeled("named security of objects other than registry keys");
  if (DWORD error = CheckOutputs(securityInfo, sacl, securityDescriptor)) return error;
  std::shared_ptr<Registry::Key> key;
  if (DWORD error = FindNamedKey(objectName, key)) return error;
  if (!sec::AccessGranted(key->security, Machine::Current().token, READ_CONTROL)) return ERROR_ACCESS_DENIED;
  HandOut(key->security, securityInfo, owner, group, dacl, securityDescriptor,
          "security descriptor of key " + winsim::NarrowForReport(objectName));
  return ERROR_SUCCESS;
}

DWORD SetNamedSecurityInfoW(LPWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID, PACL, PACL) {
  if (objectType != SE_REGISTRY_KEY) winsim::Unmodeled("named security of objects other than registry keys");
  // Setting a DACL by name also propagates inheritance to subkeys; only owners are modelled.
  if (securityInfo != OWNER_SECURITY_INFORMATION) winsim::Unmodeled("SetNamedSecurityInfoW beyond the owner");
  if (!IsValidSid(owner)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Registry::Key> key;
  if (DWORD error = FindNamedKey(objectName, key)) return error;
  Machine& machine = Machine::Current();
  if (!sec::AccessGranted(key->security, machine.token, WRITE_OWNER)) return ERROR_ACCESS_DENIED;
  std::string sid(static_cast<const char*>(owner), GetLengthSid(owner));
  if (!sec::OwnerAllowed(sid, machine.token)) return ERROR_INVALID_OWNER;
  machine.NoteChange(L"SetNamedSecurityInfoW " + key->path);
  key->security.owner = sid;
  return ERROR_SUCCESS;
}

DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo, PSID* owner,
                      PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* securityDescriptor) {
  if (objectType != SE_KERNEL_OBJECT) winsim::Unmodeled("GetSecurityInfo beyond kernel objects");
  if (securityInfo != OWNER_SECURITY_INFORMATION) winsim::Unmodeled("GetSecurityInfo beyond the owner");
  if (DWORD error = CheckOutputs(securityInfo, sacl, securityDescriptor)) return error;
  Machine& machine = Machine::Current();
  // A named mutex or event: its handles carry all access, READ_CONTROL included.
  if (auto object = machine.handles.Get<winsim::NamedObject>(winsim::HandleValue(handle))) {
    HandOut(object->security, securityInfo, owner, group, dacl, securityDescriptor, "security descriptor of a named object");
    return ERROR_SUCCESS;
  }
  if (handle != GetCurrentProcess()) {
    auto process = machine.handles.Get<winsim::ProcessHandle>(winsim::HandleValue(handle));
    if (!process) {
      if (machine.handles.Find(winsim::HandleValue(handle))) winsim::Unmodeled("security of this kind of object");
      return ERROR_INVALID_HANDLE;
    }
    if ((process->access & READ_CONTROL) == 0) return ERROR_ACCESS_DENIED;
    if (process->processId != machine.processes.selfId) winsim::Unmodeled("security of another process");
  }
  winsim::SecurityParts parts;
  parts.owner = sec::SidFromText(machine.token.owner);
  HandOut(parts, securityInfo, owner, group, dacl, securityDescriptor, winsim::kProcessOwnerDescriptorBlock);
  return ERROR_SUCCESS;
}
